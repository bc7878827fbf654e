// The core and service the notice tests run against: installs go through, except silk-eq's grant.
import { vi } from "vitest";
import { installFakeCore } from "../../core/fake-core";
import { installFakeFetch, type FakeFetch } from "../../test/fake-fetch";

export function installNoticeFakes(): FakeFetch {
  localStorage.clear();
  for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  installFakeCore({
    frontend_log: null,
    running_daws: [],
    download_and_install_plugin: { installed_paths: ["/p"], downloaded_path: "/d" },
    upsert_installed_plugin: null,
    "autostart.enable": null,
  });
  return installFakeFetch().route("POST", "/api/downloads/request", (r) =>
    (r.body as { productId: string }).productId === "p-silk-eq"
      ? { status: 500, json: {} }
      : { json: { url: "u", sha256: "s", version: "1.0.0" } },
  );
}
