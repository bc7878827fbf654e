// The manager's own update: install once by itself, otherwise offer it in a banner.
import { Channel } from "../core/bridge";
import { checkManagerUpdate, installManagerUpdate, type ManagerUpdateInfo, type ProgressMessage } from "../core/commands";
import { log } from "../core/log";
import { createStore, type Store } from "../core/store";
import { readStored, removeStored, writeStored } from "../core/storage";
import { errorText } from "../core/text";

export const lastAutoUpdateKey = "ka.lastAutoUpdate";
export const periodicCheckMs = 600_000;

export interface ManagerUpdateState {
  banner: ManagerUpdateInfo | null;
  dismissed: boolean;
  installing: boolean;
  progress: number | null;
  installed: boolean;
  error: string;
  /** The full-window overlay of an automatic installation. */
  overlay: { version: string; progress: number | null } | null;
}

export interface ManagerUpdateDeps {
  apiBase: string;
}

export interface ManagerUpdate {
  state: Store<ManagerUpdateState>;
  checkAndMaybeAutoUpdate(platform: string): Promise<void>;
  runAutoInstall(info: ManagerUpdateInfo): Promise<void>;
  periodicCheck(platform: string): Promise<void>;
  updateNow(): Promise<void>;
  dismiss(): void;
  lastSeenVersion(): string;
}

export function isUpdateInfo(value: unknown): value is ManagerUpdateInfo {
  return typeof value === "object" && value !== null && typeof (value as ManagerUpdateInfo).version === "string";
}

function progressChannel(onPercent: (percent: number | null) => void): Channel<ProgressMessage> {
  return new Channel<ProgressMessage>((message) => {
    const percent = message?.percent;
    onPercent(typeof percent === "number" ? percent : null);
  });
}

function installUpdate(info: ManagerUpdateInfo, channel: Channel<ProgressMessage>): Promise<null> {
  // Passed on as the core gave it, an empty digest included: the core refuses what it cannot verify.
  return installManagerUpdate({
    url: info.downloadUrl,
    expectedSha256: info.sha256,
    filename: info.filename,
    onProgress: channel,
  });
}

export function createManagerUpdate(deps: ManagerUpdateDeps): ManagerUpdate {
  const state = createStore<ManagerUpdateState>({
    banner: null,
    dismissed: false,
    installing: false,
    progress: null,
    installed: false,
    error: "",
    overlay: null,
  });
  const patch = (change: Partial<ManagerUpdateState>) => state.update((current) => ({ ...current, ...change }));
  let lastSeen = "";
  let started = false;

  // Checked all the same: the answer comes from the network through the core.
  const check = (platform: string): Promise<unknown> => checkManagerUpdate(deps.apiBase, platform);

  async function runAutoInstall(info: ManagerUpdateInfo): Promise<void> {
    if (started) {
      log.info(`runAutoInstall: SKIPPED (already started) version=${info.version}`);
      return;
    }
    started = true;
    log.info(`runAutoInstall: start version=${info.version} url=${info.downloadUrl}`);
    patch({ overlay: { version: info.version, progress: 0 } });
    const channel = progressChannel((progress) => {
      const overlay = state.get().overlay;
      if (overlay) patch({ overlay: { ...overlay, progress } });
    });
    try {
      await installUpdate(info, channel);
      log.info("runAutoInstall: install_manager_update returned (relaunch expected)");
    } catch (error) {
      const text = errorText(error);
      log.error(`runAutoInstall: FAILED: ${text}`);
      removeStored(lastAutoUpdateKey);
      started = false;
      patch({ overlay: null, banner: info, error: text });
    } finally {
      channel.close();
    }
  }

  return {
    state,
    runAutoInstall,
    lastSeenVersion: () => lastSeen,

    async checkAndMaybeAutoUpdate(platform) {
      log.info(`checkAndMaybeAutoUpdate: start platform=${platform}`);
      let info: unknown;
      try {
        info = await check(platform);
      } catch (error) {
        log.error(`checkAndMaybeAutoUpdate: check_manager_update threw: ${errorText(error)}`);
        return;
      }
      if (!isUpdateInfo(info)) {
        log.info("checkAndMaybeAutoUpdate: up to date (no info)");
        return;
      }
      const hasSha = typeof info.sha256 === "string" && info.sha256 !== "";
      log.info(
        `checkAndMaybeAutoUpdate: update found version=${info.version} canAutoInstall=${info.canAutoInstall === true} hasSha=${hasSha}`,
      );
      lastSeen = info.version;
      const tried = readStored(lastAutoUpdateKey) === info.version;
      if (info.canAutoInstall === true && !tried) {
        writeStored(lastAutoUpdateKey, info.version);
        await runAutoInstall(info);
      } else if (tried) {
        log.warn(`checkAndMaybeAutoUpdate: ${info.version} already tried, not installing again`);
        patch({ banner: info });
      } else {
        log.info("checkAndMaybeAutoUpdate: not auto-installable, showing banner");
        patch({ banner: info });
      }
    },

    async periodicCheck(platform) {
      let info: unknown;
      try {
        info = await check(platform);
      } catch {
        return;
      }
      if (isUpdateInfo(info) && info.version !== lastSeen) {
        lastSeen = info.version;
        patch({ banner: info, dismissed: false });
      }
    },

    async updateNow() {
      const info = state.get().banner;
      if (!info || info.canAutoInstall !== true || state.get().installing) return;
      patch({ installing: true, error: "", progress: 0, installed: false });
      const channel = progressChannel((progress) => patch({ progress }));
      try {
        await installUpdate(info, channel);
        patch({ installed: true });
      } catch (error) {
        patch({ error: errorText(error) });
      } finally {
        channel.close();
        patch({ installing: false });
      }
    },

    dismiss() {
      patch({ dismissed: true });
    },
  };
}

export const managerUpdateText = {
  overlayTitle: "Updating Download Manager",
  overlayLine: (version: string) => `Installing v${version}. The app will restart automatically.`,
  preparing: "Preparing…",
  heading: (version: string) => `Download Manager v${version} is available`,
  installedLine: "Update installed — the app will restart.",
  updateNow: "Update Now",
  restarting: "Restarting…",
  download: "Download",
};

export function percentText(progress: number | null): string {
  return progress === null ? managerUpdateText.preparing : `${Math.round(progress)}%`;
}

export function updateButtonLabel(s: Pick<ManagerUpdateState, "installing" | "installed" | "progress">): string {
  if (s.installing) return s.progress === null ? "Installing…" : `Installing ${Math.round(s.progress)}%`;
  if (s.installed) return managerUpdateText.restarting;
  return managerUpdateText.updateNow;
}

