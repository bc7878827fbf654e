import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { FrameFlows } from "../../flows/frame-flows";
import { click, mount, settle, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { useFlows } from "../shared/flows-context";
import { InstallLocationWarning } from "./InstallLocationWarning";
import { ManagerUpdateBanner } from "./ManagerUpdateBanner";
import { installNoticeFakes } from "./test-notices";
import { InstallAllButton } from "./InstallAllButton";
import { entry } from "../../flows/test-fixtures";
import { hasTabularFigures, installPageStyles } from "../../test/styles";
import { UpdateOverlay } from "./UpdateOverlay";

let page: Mounted | null = null;
let flows: FrameFlows;

function Grab() {
  flows = useFlows();
  return null;
}

beforeEach(() => void installNoticeFakes());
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

test("the Install All count and progress and the banner's percentage use tabular figures", async () => {
  const removeStyles = installPageStyles();
  const frame = createTestFrame({ entries: [entry("prism", "1.0.0"), entry("air-lift", "1.0.0")] });
  page = mount(
    <InFrame frame={frame}>
      <Grab />
      <InstallAllButton />
      <ManagerUpdateBanner />
    </InFrame>,
  );
  const installAll = page.byText("Install All (2)", "button");
  expect(hasTabularFigures(installAll)).toBe(true);
  const info = { version: "0.5.0", canAutoInstall: true, downloadUrl: "https://dl/m.dmg", sha256: "ab", filename: "m.dmg" };
  flows.managerUpdate.state.update((s) => ({ ...s, banner: info, installing: true, progress: 42 }));
  await settle(1);
  expect(hasTabularFigures(page.byText("Installing 42%", "button"))).toBe(true);
  removeStyles();
});
