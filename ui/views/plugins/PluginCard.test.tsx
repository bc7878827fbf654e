import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../core/fake-core";
import { entry } from "../../flows/test-fixtures";
import { installFakeFetch, type FakeFetch } from "../../test/fake-fetch";
import { announcement } from "../shared/announcer";
import { hasTabularFigures, installPageStyles } from "../../test/styles";
import { click, mount, settle, until, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { DawDialog } from "../notices/DawDialog";
import { BrowseView } from "./BrowseView";
import { MyPluginsView } from "./MyPluginsView";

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

  test("the look: search box capped at 20rem, versions dialog capped at 80% of the window, counts in tabular figures", async () => {
    const removeStyles = installPageStyles();
    fetch.route("GET", "/api/downloads/history", { json: { versions: [{ version: "1.0.0", releasedAt: "2026-01-01T00:00:00Z" }] } });
    const frame = createTestFrame({ entries: [entry("prism", "1.1.0", "1.0.0"), entry("air-lift", "1.0.0")] });
    page = mount(
      <InFrame frame={frame}>
        <MyPluginsView />
      </InFrame>,
    );
    const rem = 16;
    expect(getComputedStyle(page.root.querySelector('input[type="search"]')!).maxWidth).toBe(`${20 * rem}px`);
    for (const heading of page.root.querySelectorAll("h2.eyebrow")) expect(hasTabularFigures(heading)).toBe(true);

    await click(page.byText("Versions", "button"));
    await until(() => page!.queryText("v1.0.0 (installed)") !== null, "history");
    const dialog = page.root.querySelector('[role="dialog"]')!;
    expect(parseFloat(getComputedStyle(dialog).maxHeight)).toBeCloseTo(0.8 * window.innerHeight);
    const inner = dialog.querySelector(".ka-versions")!;
    expect(["", "none"]).toContain(getComputedStyle(inner).maxHeight);
    expect(getComputedStyle(inner).overflowY).toBe("auto");
    removeStyles();
  });

  test("for a screen reader: buttons described by the product, notes toggle, progress bar, status without the percentage", async () => {
    let progress: ((percent: number | null) => void) | null = null;
    let finish: (() => void) | null = null;
    core.answer("running_daws", []).on("download_and_install_plugin", (args, send) => {
      const channel = (args.onProgress as { __channel: number }).__channel;
      progress = (percent) => send(channel, { percent, received_bytes: 0, total_bytes: 0 });
      return new Promise((resolve) => {
        finish = () => resolve({ installed_paths: ["/p/Prism.vst3"], downloaded_path: "/d" });
      });
    });
    const prism = entry("prism", "1.1.0", "1.0.0");
    prism.product.platforms.macos_arm64.releaseNotes = "Faster\nSmaller";
    const frame = createTestFrame({ entries: [prism, entry("air-lift", "1.0.0")] });
    page = mount(
      <InFrame frame={frame}>
        <MyPluginsView />
      </InFrame>,
    );
    for (const article of page.root.querySelectorAll("article")) {
      const name = article.querySelector("h3")!.textContent;
      const buttons = [...article.querySelectorAll<HTMLElement>(".ka-card-buttons button")];
      expect(buttons.length).toBeGreaterThan(0);
      for (const button of buttons) expect(document.getElementById(button.getAttribute("aria-describedby")!)?.textContent).toBe(name);
    }

    const toggle = page.byText("What's new", "button");
    const notes = document.getElementById(toggle.getAttribute("aria-controls")!)!;
    expect([toggle.getAttribute("aria-expanded"), notes.hidden]).toEqual(["false", true]);
    await click(toggle);
    expect([toggle.getAttribute("aria-expanded"), notes.hidden, notes.textContent]).toEqual(["true", false, "Faster\nSmaller"]);

    const heard: string[] = [];
    announcement.subscribe(({ text }) => heard.push(text));
    const card = () => page!.root.querySelector('article[data-slug="prism"]')!;
    await click(page.byText("Update", "button"));
    await until(() => progress !== null, "download started");
    expect(card().querySelector('[role="progressbar"]')).toBeNull();
    for (const percent of [null, 12, 41.6]) progress!(percent);
    await settle(2);
    const bar = card().querySelector('[role="progressbar"]')!;
    expect(["aria-valuemin", "aria-valuemax", "aria-valuenow"].map((name) => bar.getAttribute(name))).toEqual(["0", "100", "42"]);
    expect(bar.getAttribute("aria-label")).toContain("Prism");
    expect(card().querySelector(".ka-card-line")!.textContent).toBe("Downloading… (42%)");
    finish!();
    // The card moves to the Installed section on the way: a new element, the same voice.
    await until(() => page!.queryText("Installed v1.1.0") !== null, "installed");
    expect(heard).toEqual(["Prism: Requesting download URL…", "Prism: Downloading…", "Prism: Installed v1.1.0"]);
  });
});
