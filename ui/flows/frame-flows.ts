// Everything the flows keep for one signed-in frame, wired to the library and preferences.
import type { ServiceClient } from "../api/client";
import { periodMs } from "../core/periods";
import { createStore, type Store } from "../core/store";
import { serviceBaseUrl } from "../api/config";
import type { Library } from "../library/library";
import type { PreferencesStore } from "../library/preferences";
import type { InstalledPluginRecord } from "../core/commands";
import type { LibraryEntry } from "../library/types";
import { createAutoUpdater, type AutoUpdater } from "./auto-update";
import type { CardDeps } from "./card-actions";
import { createDawGuard, type DawGuard } from "./daw-guard";
import { createInstallAll, type InstallAll } from "./install-all";
import { createManagerUpdate, periodicCheckMs, type ManagerUpdate } from "./manager-update";
import { createStartAtLogin, type StartAtLogin } from "./start-at-login";

export interface FrameFlowsDeps {
  api: Pick<ServiceClient, "requestDownload">;
  library: Library;
  preferences: PreferencesStore;
  showError(text: string): void;
  setInstallAllProgress(text: string): void;
  apiBase?: string;
}

export interface FrameFlows {
  dawGuard: DawGuard;
  installAll: InstallAll;
  autoUpdater: AutoUpdater;
  managerUpdate: ManagerUpdate;
  startAtLogin: StartAtLogin;
  /** The install-location warning was dismissed; lasts until the frame closes. */
  locationDismissed: Store<boolean>;
  card: CardDeps;
  /** Runs Install All of a list through the DAW guard. */
  installAllGuarded(list: LibraryEntry[]): void;
  /** Starts the 10-minute manager check for a platform; gives the stop function. */
  startPeriodicCheck(platform: string): () => void;
  dispose(): void;
}

export function createFrameFlows(deps: FrameFlowsDeps): FrameFlows {
  const service = deps.api;
  const platform = () => deps.library.state.get().platform;
  const setInstalled = (slug: string, record: InstalledPluginRecord) => deps.library.setInstalled(slug, record);

  const dawGuard = createDawGuard();
  const installAll = createInstallAll({
    service,
    platform,
    setInstalled,
    onProgressText: deps.setInstallAllProgress,
  });
  const autoUpdater = createAutoUpdater({ service, setInstalled });
  const managerUpdate = createManagerUpdate({ apiBase: deps.apiBase ?? serviceBaseUrl });
  const startAtLogin = createStartAtLogin(deps.showError);

  const card: CardDeps = {
    service,
    platform,
    onInstalled: setInstalled,
    onUninstalled: (slug) => deps.library.clearInstalled(slug),
    onHold: (slug, version) => {
      deps.preferences.setHold(slug, version);
    },
    held: () => deps.preferences.state.get().held,
  };

  // Follow-up work of every load: the start-at-login flag, the update pass, the manager check.
  const stopListening = deps.library.onLoaded(async (event) => {
    void startAtLogin.refresh();
    if (!event.isRefresh) void managerUpdate.checkAndMaybeAutoUpdate(event.platform);
    if (event.online) await autoUpdater.run(event.entries, event.platform);
  });

  return {
    dawGuard,
    installAll,
    autoUpdater,
    managerUpdate,
    startAtLogin,
    locationDismissed: createStore(false),
    card,
    installAllGuarded(list) {
      const chosen = [...list];
      void dawGuard.guardInstall(() => void installAll.run(chosen));
    },
    startPeriodicCheck(tag) {
      const timer = setInterval(() => void managerUpdate.periodicCheck(tag), periodMs(periodicCheckMs));
      return () => clearInterval(timer);
    },
    dispose() {
      stopListening();
    },
  };
}
