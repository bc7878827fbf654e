import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../core/fake-core";
import { entry, product, record } from "../flows/test-fixtures";
import type { LibraryEntry } from "../library/types";
import { installFakeFetch, type FakeFetch } from "../test/fake-fetch";
import { click, mount, settle, until, type Mounted } from "../test/render";
import { cardModel, mainAction, type CardInputs } from "./card-model";
import { DawDialog } from "./Notices";
import { MyPluginsView, BrowseView } from "./PluginLists";
import { createTestFrame, InFrame } from "./test-frame";

const paths = { vst3: ["/Users/ana/Library/Audio/Plug-Ins/VST3"], au: [] };
const model = (e: LibraryEntry, more: Partial<CardInputs> = {}) =>
  cardModel({ entry: e, platform: "macos-arm64", installPaths: paths, held: {}, offline: false, ...more });

describe("card model", () => {
  test("an orphan: Installed, up to date, path, Show Folder and Uninstall only", () => {
    const orphan: LibraryEntry = {
      product: { productId: "installed:old-verb", slug: "old-verb", name: "Old Verb", platforms: {} },
      installed: record("old-verb", "1.2.0"),
      orphan: true,
    };
    const m = model(orphan);
    expect(m.stateBadge).toEqual({ label: "Installed", tone: "green" });
    expect(m.versionLine).toBe("v1.2.0 · Up to date");
    expect(m.pathShown).toBe("~/Library/Audio/Plug-Ins/VST3/old-verb.vst3");
    expect(m.folder).toBe("/Users/ana/Library/Audio/Plug-Ins/VST3");
    const bare = model({ ...orphan, installed: record("old-verb", "1.2.0", { install_paths: [] }) });
    expect([bare.pathShown, bare.folder]).toEqual(["~/Library/Audio/Plug-Ins/VST3", "/Users/ana/Library/Audio/Plug-Ins/VST3"]);
    expect([m.showVersions, m.showFolder, m.showUninstall, m.showMain]).toEqual([false, true, true, false]);

    const gone = model({ ...orphan, installed: undefined });
    expect(gone.stateBadge.label).toBe("Not Installed");
    expect(gone.versionLine).toBe("No release for this platform yet");
    expect([gone.showVersions, gone.showFolder, gone.showUninstall, gone.showMain]).toEqual([false, false, false, false]);
  });

  test("a beta build has the badge and no Versions button", () => {
    const beta: LibraryEntry = {
      product: product("tape-echo-beta", undefined, { platforms: { macos_arm64: { version: "2.0.0", betaOnly: true } } }),
      installed: record("tape-echo-beta", "1.0.0"),
    };
    const m = model(beta);
    expect(m.beta).toBe(true);
    expect(m.showVersions).toBe(false);
    expect(m.stateBadge.label).toBe("Update Available");
    expect(mainAction(m, { installing: false })).toEqual({ label: "Update", variant: "primary", active: true });
  });

  test.each([
    ["no release", entry("prism"), "Not Installed", "No release for this platform yet", "Install"],
    ["empty installed version", entry("prism", "1.0.0", ""), "Not Installed", "v1.0.0 available", "Install"],
    ["up to date", entry("prism", "1.0.0", "1.0.0"), "Installed", "v1.0.0 · Up to date", "Reinstall"],
    ["update", entry("prism", "1.1.0", "1.0.0"), "Update Available", "v1.0.0 → v1.1.0 available", "Update"],
  ])("%s", (_name, e, badge, line, action) => {
    const m = model(e);
    expect(m.stateBadge.label).toBe(badge);
    expect(m.versionLine).toBe(line);
    expect(mainAction(m, { installing: false }).label).toBe(action);
    expect(mainAction(m, { installing: true })).toEqual({ label: "Installing…", variant: "primary", active: false });
  });

  test("hold line, formats by platform, offline hides Versions", () => {
    const e = entry("prism", "1.1.0", "1.0.0");
    expect(model(e, { held: { prism: "1.0.0" } }).holdLine).toBe(
      "Held at v1.0.0: updates are skipped until you press Update.",
    );
    expect(model(e, { held: { prism: "1.0.0" } }).update).toBe(true);
    expect(model(e).formats).toEqual(["VST3", "AU"]);
    expect(model(e, { platform: "windows-x64" }).formats).toEqual(["VST3"]);
    expect(model(e, { offline: true }).showVersions).toBe(false);
  });
});

describe("plug-in lists", () => {
  let core: FakeCore;
  let fetch: FakeFetch;
  let page: Mounted | null = null;

  beforeEach(() => {
    localStorage.clear();
    for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
    core = installFakeCore({
      frontend_log: null,
      running_daws: ["Ableton Live", "Logic Pro"],
      download_and_install_plugin: { installed_paths: ["/Users/ana/Library/Audio/Plug-Ins/VST3/Prism.vst3"], downloaded_path: "/tmp/p.zip" },
      upsert_installed_plugin: null,
      uninstall_plugin: ["/x"],
      show_in_folder: null,
    });
    fetch = installFakeFetch().route("POST", "/api/downloads/request", { json: { url: "https://cdn/p.zip", sha256: "ab", version: "1.1.0" } });
  });
  afterEach(() => {
    page?.unmount();
    page = null;
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  test("My Plugins groups into sections and an install goes through the DAW dialog", async () => {
    const frame = createTestFrame({
      entries: [entry("prism", "1.1.0", "1.0.0"), entry("silk-eq", "2.0.0", "2.0.0"), entry("air-lift", "1.0.0")],
    });
    page = mount(
      <InFrame frame={frame}>
        <DawDialog />
        <MyPluginsView />
      </InFrame>,
    );
    const headings = [...page.root.querySelectorAll("h2.eyebrow")].map((h) => h.textContent);
    expect(headings).toEqual(["Updates available (1)", "Installed (1)", "Not installed (1)"]);

    await click(page.byText("Update", "button"));
    await until(() => page!.queryText("Ableton Live and Logic Pro are open") !== null, "DAW dialog");
    expect(fetch.requests).toHaveLength(0);
    await click(page.byText("Install anyway", "button"));
    await until(() => page!.queryText("Installed v1.1.0") !== null, "installed status");
    expect(fetch.requestsTo("POST", "/api/downloads/request")[0].body).toEqual({
      productId: "p-prism",
      platform: "macos-arm64",
      betaOnly: false,
    });
    expect(frame.library.state.get().entries[0].installed?.version).toBe("1.1.0");
    expect(frame.state.get().installedNotice).toBe(true);
  });

  test("uninstall asks first, then removes; Show Folder reveals the bundle's folder", async () => {
    const frame = createTestFrame({ entries: [entry("prism", "1.0.0", "1.0.0")] });
    page = mount(
      <InFrame frame={frame}>
        <MyPluginsView />
      </InFrame>,
    );
    await click(page.byText("Show Folder", "button"));
    await settle();
    expect(core.callsOf("show_in_folder")[0].args).toEqual({ path: "/Users/ana/Library/Audio/Plug-Ins/VST3" });

    await click(page.byText("Uninstall", "button"));
    expect(page.queryText("Uninstall Prism?")).not.toBeNull();
    expect(core.callsOf("uninstall_plugin")).toHaveLength(0);
    const confirm = [...page.root.querySelectorAll(".ka-confirm-actions .btn-danger")][0] as HTMLElement;
    await click(confirm);
    await until(() => frame.library.state.get().entries[0].installed === undefined, "uninstalled");
    expect(core.callsOf("uninstall_plugin")[0].args).toEqual({ pluginSlug: "prism" });
  });

  test("empty states", async () => {
    const frame = createTestFrame({ entries: [] });
    page = mount(
      <InFrame frame={frame}>
        <MyPluginsView />
      </InFrame>,
    );
    expect(page.text()).toContain("No plugins in your library yet.");
    await click(page.byText("Browse available plugins →", "button"));
    expect(frame.state.get().view).toBe("browse");
    page.unmount();

    page = mount(
      <InFrame frame={frame}>
        <BrowseView />
      </InFrame>,
    );
    expect(page.root.querySelector("input")).toBeNull();
    expect(page.text()).toBe("");
  });

  test("the versions dialog lists history and installing an older one holds it", async () => {
    fetch
      .route("GET", "/api/downloads/history", {
        json: {
          versions: [
            { version: "1.1.0", releasedAt: "2026-03-01T00:00:00Z" },
            { version: "1.0.0", releasedAt: "2026-01-01T00:00:00Z", releaseNotes: "First" },
          ],
        },
      })
      .route("POST", "/api/downloads/request", (r) => ({
        json: { url: "https://cdn/p.zip", sha256: "ab", version: (r.body as { version?: string }).version ?? "1.1.0" },
      }));
    core.answer("running_daws", []);
    const frame = createTestFrame({ entries: [entry("prism", "1.1.0", "1.1.0")] });
    page = mount(
      <InFrame frame={frame}>
        <MyPluginsView />
      </InFrame>,
    );
    await click(page.byText("Versions", "button"));
    await until(() => page!.queryText("v1.1.0 (installed)") !== null, "history");
    expect(page.queryText("Prism versions")).not.toBeNull();
    const rows = [...page.root.querySelectorAll(".ka-version-row")];
    expect(rows[0].querySelector("button")).toBeNull();
    await click(rows[1].querySelector("button")!);
    await until(() => frame.preferences.state.get().held.prism === "1.0.0", "hold");
    expect(page.queryText("Prism versions")).toBeNull();
    expect(page.text()).toContain("Held at v1.0.0: updates are skipped until you press Update.");
  });
});
