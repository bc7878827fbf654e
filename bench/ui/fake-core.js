// Stands in for the native core in a plain browser: answers the page's commands from a table.
(() => {
  const config = window.__kaBenchConfig || {};
  const installed = config.installed || [];
  const table = {
    load_session: config.signedIn === false ? null : "bench-refresh",
    save_session: null,
    clear_session: null,
    frontend_log: null,
    get_current_platform: "macos-arm64",
    get_installed_manifest: installed,
    upsert_installed_plugin: null,
    get_default_install_paths: { vst3: ["/Users/bench/Library/Audio/Plug-Ins/VST3"], au: ["/Users/bench/Library/Audio/Plug-Ins/Components"] },
    get_manager_version: "0.4.3",
    get_app_install_info: { inApplications: true, runningFromDmg: false, otherInstallPath: "", currentPath: "/Applications/Kestrune Audio Download Manager.app" },
    running_daws: [],
    check_manager_update: null,
    "shell.open": null,
    "notification.isPermissionGranted": true,
    "notification.requestPermission": "granted",
    "notification.notify": null,
    "autostart.enable": null,
    "autostart.disable": null,
    "autostart.isEnabled": false,
  };
  window.__kaCalls = [];
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage(text) {
          const { id, cmd, args } = JSON.parse(text);
          window.__kaCalls.push({ cmd, args });
          setTimeout(() => {
            if (Object.prototype.hasOwnProperty.call(table, cmd)) window.__kaBridge.answer(id, true, table[cmd]);
            else window.__kaBridge.answer(id, false, `unknown command '${cmd}'`);
          }, 0);
        },
      },
    },
  };
})();
