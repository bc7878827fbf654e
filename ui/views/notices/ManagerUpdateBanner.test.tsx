import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeCore } from "../../core/fake-core";
import type { FrameFlows } from "../../flows/frame-flows";
import { installFakeFetch } from "../../test/fake-fetch";
import { click, mount, settle, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { useFlows } from "../shared/flows-context";
import { InstallLocationWarning } from "./InstallLocationWarning";
import { ManagerUpdateBanner } from "./ManagerUpdateBanner";
import { UpdateOverlay } from "./UpdateOverlay";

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
