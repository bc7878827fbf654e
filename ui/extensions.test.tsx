// The whole page with every view and flow registered, over the fake core and fake fetch.
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import "./extensions";
import { installFakeCore, type FakeCore } from "./core/fake-core";
import { installFakeFetch } from "./test/fake-fetch";
import { click, mount, settle, until, type Mounted } from "./test/render";
import { App } from "./views/frame/App";

const user = { id: "u1", email: "ada@example.com" };
const catalogue = {
  plugins: [
    { productId: "p1", slug: "tape-echo", name: "Tape Echo", platforms: { macos_arm64: { version: "1.1.0" } } },
    { productId: "p2", slug: "silk-eq", name: "Silk EQ", platforms: { macos_arm64: { version: "2.0.0" } } },
  ],
};
const manifest = [
  { plugin_slug: "tape-echo", version: "1.0.0", installed_at: "", install_paths: ["/Users/ada/Library/Audio/Plug-Ins/VST3/TapeEcho.vst3"], package_path: "" },
];

let core: FakeCore;
let page: Mounted | null = null;

beforeEach(() => {
  localStorage.clear();
  for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  core = installFakeCore({
    load_session: "r",
    save_session: null,
    clear_session: null,
    frontend_log: null,
    get_current_platform: "macos-arm64",
    get_installed_manifest: manifest,
    get_default_install_paths: { vst3: ["/Users/ada/Library/Audio/Plug-Ins/VST3"], au: ["/Users/ada/Library/Audio/Plug-Ins/Components"] },
    get_manager_version: "0.4.3",
    get_app_install_info: { runningFromDmg: true, otherInstallPath: null, inApplications: false },
    check_manager_update: null,
    running_daws: [],
    upsert_installed_plugin: null,
    "notification.isPermissionGranted": true,
    "notification.notify": null,
    "autostart.isEnabled": false,
  });
  core.on("download_and_install_plugin", (args) => ({
    installed_paths: [`/Users/ada/Library/Audio/Plug-Ins/VST3/${String(args.pluginSlug)}.vst3`],
    downloaded_path: `/tmp/${String(args.filename)}`,
  }));
  installFakeFetch()
    .route("POST", "/api/auth/refresh", { json: { accessToken: "a", refreshToken: "r2", user } })
    .route("GET", "/api/plugins/versions", { json: catalogue })
    .route("POST", "/api/downloads/request", (r) => {
      const id = (r.body as { productId: string }).productId;
      return { json: { url: `https://cdn/${id}.zip`, sha256: "ab", version: id === "p1" ? "1.1.0" : "2.0.0" } };
    });
});
afterEach(() => {
  page?.unmount();
  page = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test("a restored user sees the lists and notices, is told about updates once, and installs everything", async () => {
  page = mount(<App />);
  await until(() => page!.root.querySelector("[data-slug]") !== null, "library");
  await until(() => core.callsOf("notification.notify").length === 1, "notification");
  expect(core.callsOf("notification.notify")[0].args).toEqual({ title: "Updates available", body: "Tape Echo has an update." });
  expect(core.callsOf("check_manager_update")[0].args).toMatchObject({ platform: "macos-arm64" });
  expect(core.callsOf("autostart.isEnabled")).toHaveLength(1);

  const text = page.text();
  expect(text).toContain("Updates available (1)");
  expect(text).toContain("Not installed (1)");
  expect(text).toContain("You are running the Download Manager from a disk image");
  expect(text).toContain("Start the Download Manager with your computer?");

  await click(page.byText("Install All (2)", "button"));
  await until(() => page!.text().includes("Install All") && !page!.text().includes("Installing"), "install all");
  await until(() => page!.text().includes("Installed (2)"), "both installed");
  expect(core.callsOf("download_and_install_plugin").map((c) => c.args.filename)).toEqual([
    "tape-echo-1.1.0-macos-arm64.zip",
    "silk-eq-2.0.0-macos-arm64.zip",
  ]);
  expect(page.text()).toContain("Installed. If your DAW is open, rescan your plugins or restart it to see the new ones.");
  expect(page.byText("Install All", "button").hasAttribute("disabled")).toBe(true);

  await click(page.byText("Settings", "button"));
  await settle();
  expect((page.root.querySelector("#ka-vst3-path") as HTMLInputElement).value).toBe("/Users/ada/Library/Audio/Plug-Ins/VST3");
  await click(page.byText("Support", "button"));
  await settle();
  expect(page.text()).toContain("v0.4.3");
});
