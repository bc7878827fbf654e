// Every command of the native core and every platform service, one typed function each, with
// the records they take and give. The only place on the page that names them.
import { Channel, invoke } from "./bridge";

/** One record of the installed-plugin manifest, as the core stores it. */
export interface InstalledPluginRecord {
  plugin_slug: string;
  version: string;
  installed_at: string;
  install_paths: string[];
  package_path: string;
  beta_only?: boolean;
}

/** The install folders in use: the custom ones where set, else the standard ones. */
export interface InstallPaths {
  vst3: string[];
  au: string[];
}

/** What download_and_install_plugin gives: the installed bundles and the kept package. */
export interface InstallResult {
  installed_paths: string[];
  downloaded_path: string;
}

/** A download's progress; percent is null while the size is unknown. */
export interface ProgressMessage {
  percent: number | null;
  received_bytes?: number;
  total_bytes?: number | null;
}

/** A newer manager release, from check_manager_update. */
export interface ManagerUpdateInfo {
  version: string;
  canAutoInstall: boolean;
  downloadUrl: string;
  sha256: string;
  filename: string;
  releaseNotes?: string | null;
}

/** Where the running manager lies and whether another copy stands at the standard place. */
export interface AppInstallInfo {
  currentExe: string;
  bundlePath: string;
  inApplications: boolean;
  runningFromDmg: boolean;
  otherInstallPath: string | null;
}

export type LogLevel = "trace" | "debug" | "info" | "warn" | "error";

export interface PluginInstallRequest {
  url: string;
  expectedSha256: string;
  filename: string;
  pluginSlug: string;
  onProgress: Channel<ProgressMessage>;
}

export interface ManagerImageRequest {
  url: string;
  expectedSha256: string;
  filename: string;
  onProgress: Channel<ProgressMessage>;
}

export interface NotificationOptions {
  title: string;
  body?: string;
}

export type CommandName =
  | "get_current_platform"
  | "get_manager_version"
  | "show_in_folder"
  | "frontend_log"
  | "get_default_install_paths"
  | "set_custom_install_paths"
  | "get_installed_manifest"
  | "upsert_installed_plugin"
  | "download_and_install_plugin"
  | "uninstall_plugin"
  | "running_daws"
  | "check_manager_update"
  | "install_manager_update"
  | "download_and_open_manager_update"
  | "get_app_install_info"
  | "load_session"
  | "save_session"
  | "clear_session"
  | "shell.open"
  | "notification.isPermissionGranted"
  | "notification.requestPermission"
  | "notification.notify"
  | "autostart.enable"
  | "autostart.disable"
  | "autostart.isEnabled";

// The core checks every argument; the types here keep the page from sending what it would refuse.
function call<T>(command: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}

export const getCurrentPlatform = () => call<string>("get_current_platform");
export const getManagerVersion = () => call<string>("get_manager_version");
export const showInFolder = (path: string) => call<null>("show_in_folder", { path });
export const frontendLog = (level: LogLevel, message: string) => call<null>("frontend_log", { level, message });

export const getDefaultInstallPaths = () => call<InstallPaths>("get_default_install_paths");
/** null: the standard folder. */
export const setCustomInstallPaths = (vst3Path: string | null, auPath: string | null) =>
  call<null>("set_custom_install_paths", { vst3Path, auPath });

export const getInstalledManifest = () => call<InstalledPluginRecord[]>("get_installed_manifest");
export const upsertInstalledPlugin = (entry: InstalledPluginRecord) => call<null>("upsert_installed_plugin", { entry });

export const downloadAndInstallPlugin = (request: PluginInstallRequest) =>
  call<InstallResult>("download_and_install_plugin", { ...request });
/** Gives the removed paths. */
export const uninstallPlugin = (pluginSlug: string) => call<string[]>("uninstall_plugin", { pluginSlug });
export const runningDaws = () => call<string[]>("running_daws");

/** null when the manager is current. */
export const checkManagerUpdate = (apiBase: string, platform: string) =>
  call<ManagerUpdateInfo | null>("check_manager_update", { apiBase, platform });
/** Ends with the relaunch of the new copy; resolves only where that does not happen. */
export const installManagerUpdate = (request: ManagerImageRequest) => call<null>("install_manager_update", { ...request });
/** Gives the saved image's path. */
export const downloadAndOpenManagerUpdate = (request: ManagerImageRequest) =>
  call<string>("download_and_open_manager_update", { ...request });
export const getAppInstallInfo = () => call<AppInstallInfo>("get_app_install_info");

/** The stored refresh token, or null. */
export const loadSession = () => call<string | null>("load_session");
export const saveSession = (refreshToken: string) => call<null>("save_session", { refreshToken });
export const clearSession = () => call<null>("clear_session");

export const shell = {
  open: (url: string) => call<null>("shell.open", { url }),
};

export const notification = {
  isPermissionGranted: () => call<boolean>("notification.isPermissionGranted"),
  requestPermission: () => call<string>("notification.requestPermission"),
  notify: (options: NotificationOptions) => call<null>("notification.notify", { ...options }),
};

export const autostart = {
  enable: () => call<null>("autostart.enable"),
  disable: () => call<null>("autostart.disable"),
  isEnabled: () => call<boolean>("autostart.isEnabled"),
};
