import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeCore } from "../../core/fake-core";
import type { FrameFlows } from "../../flows/frame-flows";
import { entry } from "../../flows/test-fixtures";
import { installFakeFetch } from "../../test/fake-fetch";
import { click, mount, settle, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { useFlows } from "../shared/flows-context";
import { StartAtLoginPrompt } from "./StartAtLoginPrompt";

let page: Mounted | null = null;
let flows: FrameFlows;

function Grab() {
  flows = useFlows();
  return null;
}

beforeEach(() => {
  localStorage.clear();
  for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  installFakeCore({
    frontend_log: null,
    running_daws: [],
    download_and_install_plugin: { installed_paths: ["/p"], downloaded_path: "/d" },
    upsert_installed_plugin: null,
    "autostart.enable": null,
  });
  installFakeFetch().route("POST", "/api/downloads/request", (r) =>
    (r.body as { productId: string }).productId === "p-silk-eq"
      ? { status: 500, json: {} }
      : { json: { url: "u", sha256: "s", version: "1.0.0" } },
  );
});
afterEach(() => {
  page?.unmount();
  page = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test("start-at-login prompt shows once something is installed and goes after an answer", async () => {
  const frame = createTestFrame({ entries: [entry("prism", "1.0.0", "1.0.0")] });
  page = mount(
    <InFrame frame={frame}>
      <Grab />
      <StartAtLoginPrompt />
    </InFrame>,
  );
  await click(page.byText("Turn on", "button"));
  await settle();
  expect(flows.startAtLogin.enabled.get()).toBe(true);
  expect(frame.preferences.state.get().startAtLoginAsked).toBe(true);
  expect(page.text()).toBe("");
});
