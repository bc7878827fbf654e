import { beforeEach, describe, expect, test, vi } from "vitest";
import type { DownloadRequest } from "../api/client";
import { installFakeCore, type FakeCore } from "../core/fake-core";
import { defaultPreferences, type Preferences } from "../library/preferences";
import type { LibraryEntry } from "../library/types";
import { createAutoUpdater, waitingKey } from "./auto-update";
import { entry, product, record } from "./test-fixtures";

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore({
    running_daws: [],
    download_and_install_plugin: { installed_paths: ["/p"], downloaded_path: "/d" },
    upsert_installed_plugin: null,
    frontend_log: null,
  });
});

function setup(preferences: Partial<Preferences>, failing: string[] = []) {
  const notes: [string, string][] = [];
  const installed: string[] = [];
  const requests: DownloadRequest[] = [];
  const updater = createAutoUpdater({
    service: {
      requestDownload: async (request) => {
        requests.push(request);
        if (failing.includes(request.productId)) throw new Error("Server returned 500");
        return { url: "u", sha256: "s", version: "2.0.0" };
      },
    },
    setInstalled: (slug) => installed.push(slug),
    loadPreferences: () => ({ ...defaultPreferences(), ...preferences }),
    notify: async (title, body) => {
      notes.push([title, body]);
    },
    now: () => 1_000_000,
  });
  return { updater, notes, installed, requests };
}

const library: LibraryEntry[] = [
  entry("silk-eq", "2.0.0", "1.0.0"),
  entry("tape-echo", "1.1.0", "1.0.0"),
  entry("prism", "1.0.0", "1.0.0"),
  entry("air-lift", "1.0.0"),
];

describe("automatic update pass", () => {
  test("installs each waiting update when allowed and tells the count", async () => {
    const { updater, notes, installed } = setup({ autoUpdate: true });
    await updater.run(library, "macos-arm64");
    expect(installed).toEqual(["silk-eq", "tape-echo"]);
    expect(notes).toEqual([["Plugins updated", "2 plugins updated. Rescan in your DAW to use the new version."]]);
  });

  test("a held plug-in is neither installed nor counted", async () => {
    const { updater, notes, installed } = setup({ autoUpdate: true, held: { "silk-eq": "1.0.0" } });
    await updater.run(library, "macos-arm64");
    expect(installed).toEqual(["tape-echo"]);
    expect(notes[0][1]).toBe("1 plugin updated. Rescan in your DAW to use the new version.");
  });

  test("a running DAW installs nothing and announces the waiting updates", async () => {
    core.answer("running_daws", ["Logic Pro"]);
    const { updater, notes, requests } = setup({ autoUpdate: true });
    await updater.run(library, "macos-arm64");
    expect(requests).toEqual([]);
    expect(notes).toEqual([["Updates available", "2 plugins have updates."]]);
  });

  test("only beta candidates: nothing installed, the notification names them", async () => {
    const beta: LibraryEntry = { product: product("tape-echo-beta", "1.1.0", { name: "Tape Echo (Beta)", betaOnly: true }), installed: record("tape-echo-beta", "1.0.0") };
    const { updater, notes, requests } = setup({ autoUpdate: true });
    await updater.run([beta], "macos-arm64");
    expect(requests).toEqual([]);
    expect(notes).toEqual([["Updates available", "Tape Echo (Beta) has an update."]]);
  });

  test("every installation failing logs each and notifies nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { updater, notes } = setup({ autoUpdate: true }, ["p-silk-eq", "p-tape-echo"]);
    await updater.run(library, "macos-arm64");
    expect(notes).toEqual([]);
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      "[flog:warn] auto update failed for silk-eq: Server returned 500",
      "[flog:warn] auto update failed for tape-echo: Server returned 500",
    ]);
    warn.mockRestore();
  });

  test("the same waiting set is announced once; a newer release is announced again", async () => {
    const { updater, notes } = setup({ autoUpdate: false });
    await updater.run(library, "macos-arm64");
    await updater.run(library, "macos-arm64");
    expect(notes).toHaveLength(1);
    expect(updater.lastNotifiedKey()).toBe("silk-eq@2.0.0,tape-echo@1.1.0");

    const newer = [entry("silk-eq", "2.1.0", "1.0.0"), ...library.slice(1)];
    await updater.run(newer, "macos-arm64");
    expect(notes).toHaveLength(2);
  });

  test("paused or notifications off", async () => {
    const paused = setup({ autoUpdate: true, autoUpdatePausedUntil: 2_000_000 });
    await paused.updater.run(library, "macos-arm64");
    expect(paused.requests).toEqual([]);
    expect(paused.notes).toHaveLength(1);

    const quiet = setup({ autoUpdate: false, notify: false });
    await quiet.updater.run(library, "macos-arm64");
    expect(quiet.notes).toEqual([]);
  });
});

test("the waiting key sorts by character codes", () => {
  const list = [entry("b-x", "1.0.1", "1.0.0"), entry("B-y", "2.0.0", "1.0.0"), entry("a", "1.0.1", "1.0.0")];
  expect(waitingKey(list, "macos-arm64")).toBe("B-y@2.0.0,a@1.0.1,b-x@1.0.1");
});
