import { describe, expect, test } from "vitest";
import { entry, product, record } from "../../flows/test-fixtures";
import type { LibraryEntry } from "../../library/types";
import { cardModel, mainAction, type CardInputs } from "./card-model";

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
