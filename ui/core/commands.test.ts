import { describe, expect, it } from "vitest";
import { Channel } from "./bridge";
import * as core from "./commands";
import { installFakeCore } from "./fake-core";

const record: core.InstalledPluginRecord = {
  plugin_slug: "prism",
  version: "1.0.0",
  installed_at: "2026-01-31T14:05:09.000Z",
  install_paths: [],
  package_path: "",
};

describe("core commands", () => {
  // The names and argument keys the core's command rows declare.
  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ["get_current_platform", () => core.getCurrentPlatform(), {}],
    ["show_in_folder", () => core.showInFolder("/p"), { path: "/p" }],
    ["frontend_log", () => core.frontendLog("warn", "m"), { level: "warn", message: "m" }],
    ["set_custom_install_paths", () => core.setCustomInstallPaths(null, "/au"), { vst3Path: null, auPath: "/au" }],
    ["upsert_installed_plugin", () => core.upsertInstalledPlugin(record), { entry: record }],
    ["uninstall_plugin", () => core.uninstallPlugin("prism"), { pluginSlug: "prism" }],
    ["check_manager_update", () => core.checkManagerUpdate("http://b", "macos-arm64"), { apiBase: "http://b", platform: "macos-arm64" }],
    ["save_session", () => core.saveSession("t"), { refreshToken: "t" }],
    ["shell.open", () => core.shell.open("https://x"), { url: "https://x" }],
    ["notification.notify", () => core.notification.notify({ title: "T", body: "B" }), { title: "T", body: "B" }],
    ["autostart.isEnabled", () => core.autostart.isEnabled(), {}],
  ])("%s", async (cmd, send, args) => {
    const fake = installFakeCore({ [cmd]: null });
    await send();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it("passes a progress channel as one", async () => {
    const channel = new Channel<core.ProgressMessage>();
    const fake = installFakeCore({ install_manager_update: null });
    await core.installManagerUpdate({ url: "u", expectedSha256: "s", filename: "m.dmg", onProgress: channel });
    expect(fake.calls[0].args).toEqual({ url: "u", expectedSha256: "s", filename: "m.dmg", onProgress: { __channel: channel.id } });
    channel.close();
  });
});
