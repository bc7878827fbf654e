import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeCore } from "../core/fake-core";
import { entry } from "../flows/test-fixtures";
import { installFakeFetch, type FakeFetch } from "../test/fake-fetch";
import { click, mount, settle, until, type Mounted } from "../test/render";
import { useFlows } from "./flows-context";
import type { FrameFlows } from "../flows/frame-flows";
import {
  FailedInstallsNotice,
  InstallAllButton,
  InstallLocationWarning,
  ManagerUpdateBanner,
  SetupNotice,
  StartAtLoginPrompt,
  UpdateOverlay,
} from "./Notices";
import { createTestFrame, InFrame } from "./test-frame";

let fetch: FakeFetch;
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
  fetch = installFakeFetch().route("POST", "/api/downloads/request", (r) =>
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

test("set-up notice runs Install All; failures get their own notice with Try again", async () => {
  const frame = createTestFrame({ entries: [entry("prism", "1.0.0"), entry("silk-eq", "1.0.0")] });
  page = mount(
    <InFrame frame={frame}>
      <Grab />
      <SetupNotice />
      <FailedInstallsNotice />
      <InstallAllButton />
    </InFrame>,
  );
  expect(page.text()).toContain("Set up this computer");
  expect(page.text()).toContain("Install all 2 of your plugins in one go.");
  const button = page.byText("Install All (2)", "button");
  expect(button.getAttribute("title")).toBe("Install 2 plugins/updates");

  await click(page.byText("Install everything", "button"));
  await until(() => page!.text().includes("1 plugin didn't install"), "failure notice");
  expect(page.text()).toContain("Silk Eq: Server returned 500");
  expect(page.text()).not.toContain("Set up this computer");
  expect(page.byText("Install All (1)", "button").getAttribute("title")).toBe("Install 1 plugin/update");
  expect(frame.state.get().installAllProgress).toBe("");

  await click(page.byText("Try again", "button"));
  await until(() => fetch.requestsTo("POST", "/api/downloads/request").length === 3, "retry");
  expect(fetch.requestsTo("POST", "/api/downloads/request")[2].body).toMatchObject({ productId: "p-silk-eq" });
  await settle();
  await click(page.root.querySelector('.notice-red button[aria-label="Dismiss"]')!);
  expect(page.text()).not.toContain("didn't install");
});

test("set-up notice: not for one candidate, and dismissed for good", async () => {
  const one = createTestFrame({ entries: [entry("prism", "1.0.0")] });
  page = mount(
    <InFrame frame={one}>
      <SetupNotice />
    </InFrame>,
  );
  expect(page.text()).toBe("");
  page.unmount();

  const two = createTestFrame({ entries: [entry("prism", "1.0.0"), entry("air-lift", "1.0.0")] });
  page = mount(
    <InFrame frame={two}>
      <SetupNotice />
    </InFrame>,
  );
  await click(page.root.querySelector('button[aria-label="Dismiss"]')!);
  expect(page.text()).toBe("");
  expect(JSON.parse(localStorage.getItem("ka.preferences")!).setupDismissed).toBe(true);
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

test("manager banner, overlay and install-location warning", async () => {
  const opened: string[] = [];
  const frame = createTestFrame({
    library: { appInstallInfo: { runningFromDmg: false, otherInstallPath: "/Users/ana/Desktop/M.app", inApplications: false } },
  });
  frame.openExternal = async (url) => void opened.push(url);
  page = mount(
    <InFrame frame={frame}>
      <Grab />
      <ManagerUpdateBanner />
      <InstallLocationWarning />
      <UpdateOverlay />
    </InFrame>,
  );
  expect(page.text()).toContain(
    "Another copy is installed at /Users/ana/Desktop/M.app. Replace it with this version so you only have one copy installed.",
  );
  await click(page.root.querySelector('.notice-amber button[aria-label="Dismiss"]')!);
  expect(page.text()).not.toContain("second copy");

  const info = { version: "0.5.0", canAutoInstall: false, downloadUrl: "https://dl/m.dmg", sha256: "", filename: "m.dmg", releaseNotes: "Faster" };
  flows.managerUpdate.state.update((s) => ({ ...s, banner: info }));
  await settle(1);
  expect(page.text()).toContain("Download Manager v0.5.0 is available");
  expect(page.text()).toContain("Faster");
  await click(page.byText("Download", "button"));
  expect(opened).toEqual(["https://dl/m.dmg"]);

  flows.managerUpdate.state.update((s) => ({ ...s, banner: { ...info, canAutoInstall: true }, overlay: { version: "0.5.0", progress: null } }));
  await settle(1);
  expect(page.queryText("Update Now")).not.toBeNull();
  expect(page.text()).toContain("Installing v0.5.0. The app will restart automatically.");
  expect(page.text()).toContain("Preparing…");
  flows.managerUpdate.state.update((s) => ({ ...s, overlay: { version: "0.5.0", progress: 133.7 } }));
  await settle(1);
  expect(page.text()).toContain("134%");
  expect((page.root.querySelector(".ka-update-overlay .progress-bar") as HTMLElement).style.width).toBe("100%");
});
