import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { DownloadRequest } from "../api/client";
import type { DownloadGrant } from "../api/types";
import { installFakeCore, type FakeCore } from "../core/fake-core";
import { createStore } from "../core/store";
import type { InstalledPluginRecord } from "../core/commands";
import { cardInstall, cardUninstall, createCardState, type CardDeps } from "./card-actions";
import { createDawGuard, dawDialogTitle } from "./daw-guard";
import { createInstallAll, failedHeading } from "./install-all";
import { installEntry } from "./install-entry";
import { entry, product } from "./test-fixtures";

const installResult = { installed_paths: ["/Users/ana/Library/Audio/Plug-Ins/VST3/X.vst3"], downloaded_path: "/tmp/x.zip" };

function fakeService(grant: (request: DownloadRequest) => DownloadGrant | Promise<DownloadGrant>) {
  const requests: DownloadRequest[] = [];
  return {
    requests,
    requestDownload: async (request: DownloadRequest) => {
      requests.push(request);
      return grant(request);
    },
  };
}

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore({ upsert_installed_plugin: null, download_and_install_plugin: installResult, running_daws: [] });
});
afterEach(() => vi.restoreAllMocks());

describe("installEntry", () => {
  test("a beta product downloads under the plain slug and records the beta slug", async () => {
    const service = fakeService(() => ({ url: "https://cdn/x.zip", sha256: "ab".repeat(32), version: "1.4.0" }));
    const statuses: string[] = [];
    const progress: (number | null)[] = [];
    core.on("download_and_install_plugin", (args, send) => {
      const channel = (args.onProgress as { __channel: number }).__channel;
      send(channel, { percent: null, received_bytes: 10, total_bytes: null });
      send(channel, { percent: 42.5, received_bytes: 20, total_bytes: 40 });
      return { installed_paths: ["/a/TapeEcho.vst3", "/b/TapeEcho.component"], downloaded_path: "/tmp/t.zip" };
    });
    const beta = { product: product("tape-echo-beta", "1.4.0", { betaOnly: true }) };
    const now = () => new Date(Date.UTC(2026, 4, 3, 10, 20, 30, 5));

    const result = await installEntry(service, beta, {
      platform: "macos-arm64",
      onStatus: (s) => statuses.push(s),
      onProgress: (p) => progress.push(p),
      now,
    });

    expect(service.requests).toEqual([{ productId: "p-tape-echo-beta", platform: "macos-arm64", betaOnly: true }]);
    expect(core.callsOf("download_and_install_plugin")[0].args).toEqual({
      url: "https://cdn/x.zip",
      expectedSha256: "ab".repeat(32),
      filename: "tape-echo-1.4.0-macos-arm64.zip",
      pluginSlug: "tape-echo",
      onProgress: { __channel: expect.any(Number) },
    });
    const expected: InstalledPluginRecord = {
      plugin_slug: "tape-echo-beta",
      version: "1.4.0",
      installed_at: "2026-05-03T10:20:30.005Z",
      install_paths: ["/a/TapeEcho.vst3", "/b/TapeEcho.component"],
      package_path: "/tmp/t.zip",
      beta_only: true,
    };
    expect(result).toEqual(expected);
    expect(core.callsOf("upsert_installed_plugin")[0].args).toEqual({ entry: expected });
    expect(statuses).toEqual(["Requesting download URL…", "Downloading…"]);
    expect(progress).toEqual([null, 42.5]);
  });

  test("a grant without a version installs as latest and records unknown", async () => {
    const service = fakeService(() => ({ url: "https://cdn/x.zip", sha256: "cd" }));
    const result = await installEntry(service, entry("silk-eq", "2.0.0"), { platform: "macos-arm64", version: "1.0.0" });
    expect(service.requests[0].version).toBe("1.0.0");
    expect(core.callsOf("download_and_install_plugin")[0].args.filename).toBe("silk-eq-latest-macos-arm64.zip");
    expect(result.version).toBe("unknown");
    expect(result.beta_only).toBe(false);
  });

  test("a failing step ends the routine with its message and writes no record", async () => {
    core.fail("download_and_install_plugin", "checksum mismatch: expected aa, got bb");
    const service = fakeService(() => ({ url: "u", sha256: "aa", version: "1.0.0" }));
    await expect(installEntry(service, entry("silk-eq", "1.0.0"), { platform: "macos-arm64" })).rejects.toBe(
      "checksum mismatch: expected aa, got bb",
    );
    expect(core.callsOf("upsert_installed_plugin")).toHaveLength(0);
  });
});

describe("card install and uninstall", () => {
  function cardDeps(grantVersion = "2.0.0") {
    const held = createStore<Record<string, string>>({});
    const installed: [string, InstalledPluginRecord][] = [];
    const uninstalled: string[] = [];
    const deps: CardDeps = {
      service: fakeService((request) => ({ url: "u", sha256: "s", version: request.version ?? grantVersion })),
      platform: () => "macos-arm64",
      onInstalled: (slug, rec) => installed.push([slug, rec]),
      onUninstalled: (slug) => uninstalled.push(slug),
      onHold: (slug, version) => {
        const next = { ...held.get() };
        if (version === null) delete next[slug];
        else next[slug] = version;
        held.set(next);
      },
      held: () => held.get(),
    };
    return { deps, held, installed, uninstalled };
  }

  test("an older version holds the plug-in; Update then releases the hold", async () => {
    const { deps, held, installed } = cardDeps();
    const card = createCardState();
    const silk = entry("silk-eq", "2.0.0", "2.0.0");

    await cardInstall(deps, card, silk, "1.5.0");
    expect(held.get()).toEqual({ "silk-eq": "1.5.0" });
    expect(card.get()).toMatchObject({ installing: false, status: "Installed v1.5.0", error: "", progress: null });
    expect(installed[0][1].version).toBe("1.5.0");

    await cardInstall(deps, card, { ...silk, installed: installed[0][1] });
    expect(held.get()).toEqual({});
    expect(card.get().status).toBe("Installed v2.0.0");
  });

  test("choosing the latest version itself holds nothing", async () => {
    const { deps, held } = cardDeps();
    await cardInstall(deps, createCardState(), entry("silk-eq", "2.0.0", "1.0.0"), "2.0.0");
    expect(held.get()).toEqual({});
  });

  test("no install path gives the shortened download path; a failure shows its text or the fallback", async () => {
    const { deps } = cardDeps();
    core.answer("download_and_install_plugin", { installed_paths: [], downloaded_path: "/Users/ana/Downloads/x.zip" });
    const card = createCardState();
    await cardInstall(deps, card, entry("silk-eq", "2.0.0"));
    expect(card.get().status).toBe("Downloaded → ~/Downloads/x.zip");

    core.fail("download_and_install_plugin", "");
    await cardInstall(deps, card, entry("silk-eq", "2.0.0"));
    expect(card.get()).toMatchObject({ status: "", error: "Install failed", installing: false });
  });

  test("uninstall passes the recorded slug and reports the outcome", async () => {
    const { deps, uninstalled } = cardDeps();
    core.answer("uninstall_plugin", ["/a"]);
    const card = createCardState();
    card.update((s) => ({ ...s, confirmOpen: true }));
    const beta = { product: product("tape-echo-beta", "1.0.0"), installed: { ...entry("x", "1", "1").installed!, plugin_slug: "tape-echo-beta" } };
    await cardUninstall(deps, card, beta);
    expect(core.callsOf("uninstall_plugin")[0].args).toEqual({ pluginSlug: "tape-echo-beta" });
    expect(card.get()).toMatchObject({ status: "Uninstalled", confirmOpen: false, uninstalling: false });
    expect(uninstalled).toEqual(["tape-echo-beta"]);

    core.fail("uninstall_plugin", "");
    await cardUninstall(deps, card, beta);
    expect(card.get()).toMatchObject({ status: "", error: "Uninstall failed" });
  });
});

describe("running-DAW guard", () => {
  test.each([
    [["Logic Pro"], "Logic Pro is open"],
    [["Ableton Live", "Logic Pro"], "Ableton Live and Logic Pro are open"],
  ])("title for %j", (daws, title) => {
    expect(dawDialogTitle(daws)).toBe(title);
  });

  test("runs at once with no DAW, waits for consent otherwise, and drops on cancel", async () => {
    const guard = createDawGuard();
    const action = vi.fn();
    await guard.guardInstall(action);
    expect(action).toHaveBeenCalledTimes(1);

    core.answer("running_daws", ["Logic Pro"]);
    await guard.guardInstall(action);
    expect(action).toHaveBeenCalledTimes(1);
    expect(guard.pending.get()?.daws).toEqual(["Logic Pro"]);
    guard.cancel();
    expect(guard.pending.get()).toBeNull();

    await guard.guardInstall(action);
    guard.proceed();
    expect(action).toHaveBeenCalledTimes(2);
    expect(guard.pending.get()).toBeNull();
  });

  test("a failing DAW query counts as none", async () => {
    core.fail("running_daws", "ps failed");
    const action = vi.fn();
    await createDawGuard().guardInstall(action);
    expect(action).toHaveBeenCalledOnce();
  });
});

describe("Install All", () => {
  test("three entries with the second failing", async () => {
    const texts: string[] = [];
    const installed: string[] = [];
    const service = fakeService((request) => {
      if (request.productId === "p-b") throw new Error("Server returned 500");
      return { url: "u", sha256: "s", version: "1.0.0" };
    });
    const all = createInstallAll({
      service,
      platform: () => "macos-arm64",
      setInstalled: (slug) => installed.push(slug),
      onProgressText: (text) => texts.push(text),
    });
    const list = [entry("a", "1.0.0"), entry("b", "1.0.0"), entry("c", "1.0.0")];
    const run = all.run(list);
    expect(all.state.get().running).toBe(true);
    void all.run(list); // ignored while running
    await run;

    expect(texts.filter((t, i) => t !== texts[i - 1])).toEqual([
      "Installing 0 of 3…",
      "Installing 1 of 3…",
      "Installing 2 of 3…",
      "",
    ]);
    expect(installed).toEqual(["a", "c"]);
    const state = all.state.get();
    expect(state).toMatchObject({ running: false, progress: "" });
    expect(state.failures.map((f) => [f.entry.product.slug, f.error])).toEqual([["b", "Server returned 500"]]);
    expect(failedHeading(state.failures.length)).toBe("1 plugin didn't install");
    expect(failedHeading(2)).toBe("2 plugins didn't install");
    expect(service.requests.every((r) => r.version === undefined)).toBe(true);

    all.dismissFailures();
    expect(all.state.get().failures).toEqual([]);
    await all.run([]);
    expect(service.requests).toHaveLength(3);
  });
});
