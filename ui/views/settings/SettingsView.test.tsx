import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../core/fake-core";
import { installFakeFetch } from "../../test/fake-fetch";
import { click, mount, settle, type, until, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { Content } from "../frame/Content";
import { registerView } from "../frame/slots";
import { SettingsView } from "./SettingsView";

registerView("settings", SettingsView);

let core: FakeCore;
let page: Mounted | null = null;

beforeEach(() => {
  localStorage.clear();
  for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  core = installFakeCore({
    frontend_log: null,
    set_custom_install_paths: null,
    get_default_install_paths: { vst3: ["/Users/ana/Library/Audio/Plug-Ins/VST3"], au: ["/Users/ana/Library/Audio/Plug-Ins/Components"] },
    "autostart.enable": null,
    "autostart.disable": null,
  });
  installFakeFetch().route("GET", "/api/support", { json: { tickets: [] } });
});
afterEach(() => {
  page?.unmount();
  page = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("Settings", () => {
  test("empty fields save as null, the paths reload and Saved shows", async () => {
    const frame = createTestFrame({ library: { platform: "macos-arm64", installPaths: { vst3: [], au: [] } } });
    page = mount(
      <InFrame frame={frame}>
        <SettingsView />
      </InFrame>,
    );
    await click(page.byText("Save Paths", "button"));
    await until(() => page!.queryText("Saved ✓") !== null, "saved");
    expect(core.callsOf("set_custom_install_paths")[0].args).toEqual({ vst3Path: null, auPath: null });
    expect(frame.library.state.get().installPaths.vst3).toEqual(["/Users/ana/Library/Audio/Plug-Ins/VST3"]);

    await type(page.root.querySelector("#ka-vst3-path")!, "/Volumes/Work/VST3");
    await click(page.byText("Save Paths", "button"));
    await settle();
    expect(core.callsOf("set_custom_install_paths")[1].args).toEqual({ vst3Path: "/Volumes/Work/VST3", auPath: null });
  });

  test("a failed save shows the frame's error line and no Saved", async () => {
    core.fail("set_custom_install_paths", "failed to write config: read-only");
    const frame = createTestFrame();
    page = mount(
      <InFrame frame={frame}>
        <SettingsView />
      </InFrame>,
    );
    await click(page.byText("Save Paths", "button"));
    await settle();
    expect(frame.state.get().error).toBe("Failed to save paths: failed to write config: read-only");
    expect(page.queryText("Saved ✓")).toBeNull();
  });

  test("a failed save brings the error line at the top into view, again for the same message", async () => {
    core.fail("set_custom_install_paths", "failed to write config: disk full");
    const frame = createTestFrame();
    frame.setView("settings");
    const scrolled: Element[] = [];
    vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element) {
      scrolled.push(this);
    });
    page = mount(
      <InFrame frame={frame}>
        <Content />
      </InFrame>,
    );
    for (const round of [1, 2]) {
      await click(page.byText("Save Paths", "button"));
      await until(() => scrolled.length === round, "error line scrolled into view");
      const line = scrolled[round - 1];
      expect(line.textContent).toBe("Failed to save paths: failed to write config: disk full");
      expect(line.getAttribute("role")).toBe("alert");
      expect(line.isConnected).toBe(true);
    }
  });

  test("preferences, pause and holds", async () => {
    const frame = createTestFrame({ preferences: { held: { "tape-echo-beta": "1.0.0", "silk-eq": "2.0.0" } } });
    page = mount(
      <InFrame frame={frame}>
        <SettingsView />
      </InFrame>,
    );
    expect(page.text()).toContain("Held back: Tape Echo, Silk Eq. Press Update on a plugin to release it.");
    expect(page.queryText("Pause for 7 days")).toBeNull();
    await click(page.root.querySelector("#ka-auto-update")!);
    expect(frame.preferences.state.get().autoUpdate).toBe(true);
    expect(JSON.parse(localStorage.getItem("ka.preferences")!).autoUpdate).toBe(true);
    await click(page.byText("Pause for 7 days", "button"));
    expect(page.text()).toContain("Paused until ");
    await click(page.byText("Resume updates", "button"));
    expect(frame.preferences.state.get().autoUpdatePausedUntil).toBe(0);

    await click(page.root.querySelector("#ka-start-at-login")!);
    await settle();
    expect(core.callsOf("autostart.enable")).toHaveLength(1);
  });

  test("the DAW table and AU field follow the platform", () => {
    const frame = createTestFrame({ library: { platform: "windows-x64" } });
    page = mount(
      <InFrame frame={frame}>
        <SettingsView />
      </InFrame>,
    );
    const names = [...page.root.querySelectorAll(".ka-daw-list li span:first-child")].map((el) => el.textContent);
    expect(names).toEqual(["Ableton Live", "Cubase / Nuendo", "Studio One", "Reaper", "FL Studio", "Bitwig Studio", "Pro Tools"]);
    expect(page.root.querySelector("#ka-au-path")).toBeNull();
  });

  test("the default VST3 folder hint follows the platform", () => {
    const frame = createTestFrame({ library: { platform: "linux-x64" } });
    page = mount(
      <InFrame frame={frame}>
        <SettingsView />
      </InFrame>,
    );
    expect(page.root.textContent).toContain("Default: ~/.vst3");
    expect(page.root.textContent).not.toContain("Library/Audio");
    // No menu bar outside macOS: the icon is in the system tray.
    expect(page.root.textContent).toContain("Quit it from its icon in the system tray.");
    expect(page.root.textContent).not.toContain("menu bar");
    expect(page.root.querySelector("#ka-au-path")).toBeNull();
  });
});
