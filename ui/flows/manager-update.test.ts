import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../core/fake-core";
import { createManagerUpdate, lastAutoUpdateKey, updateButtonLabel } from "./manager-update";
import type { ManagerUpdateInfo } from "../core/commands";
import { locationWarning } from "./install-location";
import { settle } from "./test-fixtures";

const info: ManagerUpdateInfo = {
  version: "0.5.0",
  canAutoInstall: true,
  downloadUrl: "https://dl/manager-0.5.0.dmg",
  sha256: "ab",
  filename: "manager-0.5.0.dmg",
};

let core: FakeCore;
let lines: string[];
beforeEach(() => {
  localStorage.clear();
  core = installFakeCore({ frontend_log: null, check_manager_update: info });
  lines = [];
  for (const level of ["info", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((line: string) => void lines.push(line));
  }
});
afterEach(() => vi.restoreAllMocks());

const flow = () => createManagerUpdate({ apiBase: "https://api.test" });

describe("checkAndMaybeAutoUpdate", () => {
  test("an untried installable update stores its version first, then installs once with the overlay", async () => {
    let storedAtInstall: string | null = null;
    let finish!: () => void;
    core.on("install_manager_update", (args, send) => {
      storedAtInstall = localStorage.getItem(lastAutoUpdateKey);
      send((args.onProgress as { __channel: number }).__channel, { percent: 37.6 });
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    const manager = flow();
    const check = manager.checkAndMaybeAutoUpdate("macos-arm64");
    await settle();
    expect(storedAtInstall).toBe("0.5.0");
    expect(core.callsOf("check_manager_update")[0].args).toEqual({ apiBase: "https://api.test", platform: "macos-arm64" });
    expect(core.callsOf("install_manager_update")[0].args).toMatchObject({
      url: info.downloadUrl,
      expectedSha256: "ab",
      filename: info.filename,
    });
    expect(manager.state.get().overlay).toEqual({ version: "0.5.0", progress: 37.6 });

    await manager.runAutoInstall(info);
    expect(core.callsOf("install_manager_update")).toHaveLength(1);
    expect(lines).toContain("[flog:info] runAutoInstall: SKIPPED (already started) version=0.5.0");

    finish();
    await check;
    expect(manager.state.get().overlay).not.toBeNull();
    expect(manager.state.get().banner).toBeNull();
    expect(lines).toContain("[flog:info] checkAndMaybeAutoUpdate: update found version=0.5.0 canAutoInstall=true hasSha=true");
  });

  test("a version already tried shows the banner and logs the warning", async () => {
    localStorage.setItem(lastAutoUpdateKey, "0.5.0");
    const manager = flow();
    await manager.checkAndMaybeAutoUpdate("macos-arm64");
    expect(core.callsOf("install_manager_update")).toHaveLength(0);
    expect(manager.state.get().banner).toEqual(info);
    expect(lines).toContain("[flog:warn] checkAndMaybeAutoUpdate: 0.5.0 already tried, not installing again");
  });

  test("a failed installation re-arms the next start and shows the error in the banner", async () => {
    core.fail("install_manager_update", "checksum mismatch");
    const manager = flow();
    await manager.checkAndMaybeAutoUpdate("macos-arm64");
    expect(localStorage.getItem(lastAutoUpdateKey)).toBeNull();
    expect(manager.state.get()).toMatchObject({ overlay: null, banner: info, error: "checksum mismatch" });
    expect(lines).toContain("[flog:error] runAutoInstall: FAILED: checksum mismatch");

    // The started flag is cleared, so a later attempt runs again.
    core.answer("install_manager_update", null);
    await manager.runAutoInstall(info);
    expect(core.callsOf("install_manager_update")).toHaveLength(2);
  });

  test.each([
    ["not installable", { ...info, canAutoInstall: false, sha256: "" }, "[flog:info] checkAndMaybeAutoUpdate: not auto-installable, showing banner"],
    ["up to date", null, "[flog:info] checkAndMaybeAutoUpdate: up to date (no info)"],
  ])("%s", async (_name, answer, line) => {
    core.answer("check_manager_update", answer);
    const manager = flow();
    await manager.checkAndMaybeAutoUpdate("macos-arm64");
    expect(lines).toContain(line);
    expect(manager.state.get().banner).toEqual(answer);
    expect(core.callsOf("install_manager_update")).toHaveLength(0);
  });

  test("information without a digest is logged as such and passed on unchanged", async () => {
    core.answer("check_manager_update", { ...info, sha256: "" }).answer("install_manager_update", null);
    await flow().checkAndMaybeAutoUpdate("macos-arm64");
    expect(lines).toContain("[flog:info] checkAndMaybeAutoUpdate: update found version=0.5.0 canAutoInstall=true hasSha=false");
    expect(core.callsOf("install_manager_update")[0].args.expectedSha256).toBe("");
  });

  test("a failed check is logged and stops", async () => {
    core.fail("check_manager_update", "network down");
    const manager = flow();
    await manager.checkAndMaybeAutoUpdate("macos-arm64");
    expect(lines).toContain("[flog:error] checkAndMaybeAutoUpdate: check_manager_update threw: network down");
    expect(manager.state.get().banner).toBeNull();
  });
});

describe("periodic check and the banner", () => {
  test("a dismissed banner returns only for a different version; the check never installs", async () => {
    localStorage.setItem(lastAutoUpdateKey, "0.5.0");
    const manager = flow();
    await manager.checkAndMaybeAutoUpdate("macos-arm64");
    manager.dismiss();
    await manager.periodicCheck("macos-arm64");
    expect(manager.state.get().dismissed).toBe(true);

    core.answer("check_manager_update", { ...info, version: "0.6.0" });
    await manager.periodicCheck("macos-arm64");
    expect(manager.state.get()).toMatchObject({ dismissed: false, banner: { version: "0.6.0" } });
    expect(core.callsOf("install_manager_update")).toHaveLength(0);

    core.fail("check_manager_update", "offline");
    await manager.periodicCheck("macos-arm64");
    expect(manager.state.get().banner?.version).toBe("0.6.0");
  });

  test("Update Now installs with progress, keeps the stored version untouched and shows failures", async () => {
    core.answer("check_manager_update", { ...info, version: "0.6.0" });
    localStorage.setItem(lastAutoUpdateKey, "0.6.0");
    const manager = flow();
    await manager.checkAndMaybeAutoUpdate("macos-arm64");
    core.fail("install_manager_update", "disk full");
    await manager.updateNow();
    expect(manager.state.get()).toMatchObject({ installing: false, error: "disk full", installed: false });
    expect(updateButtonLabel(manager.state.get())).toBe("Update Now");

    core.answer("install_manager_update", null);
    await manager.updateNow();
    expect(manager.state.get()).toMatchObject({ installed: true, error: "" });
    expect(updateButtonLabel(manager.state.get())).toBe("Restarting…");
    expect(localStorage.getItem(lastAutoUpdateKey)).toBe("0.6.0");
    expect(updateButtonLabel({ installing: true, installed: false, progress: 41.6 })).toBe("Installing 42%");
    expect(updateButtonLabel({ installing: true, installed: false, progress: null })).toBe("Installing…");
  });
});

test.each([
  [{ runningFromDmg: true, otherInstallPath: null, inApplications: false }, "You are running the Download Manager from a disk image"],
  [{ runningFromDmg: false, otherInstallPath: "/Users/ana/Desktop/M.app", inApplications: false }, "A second copy of the Download Manager was found"],
  [{ runningFromDmg: false, otherInstallPath: "/Users/ana/Desktop/M.app", inApplications: true }, null],
  [{ runningFromDmg: false, otherInstallPath: "", inApplications: false }, null],
  [null, null],
])("install location %j", (report, heading) => {
  expect(locationWarning(report)?.heading ?? null).toBe(heading);
});
