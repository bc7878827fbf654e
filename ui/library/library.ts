// The library: catalogue and manifest merged, with its load sequence and offline cache.
import { Unauthorised, type CatalogueProduct } from "../api/types";
import {
  getAppInstallInfo,
  getCurrentPlatform,
  getDefaultInstallPaths,
  getInstalledManifest,
  getManagerVersion,
  type InstalledPluginRecord,
  type InstallPaths,
} from "../core/commands";
import { log } from "../core/log";
import { createStore, type Store } from "../core/store";
import { errorText } from "../core/text";
import { buildLibrary } from "./build";
import { readLibraryCache, writeLibraryCache } from "./cache";
import type { LibraryEntry } from "./types";
import { defaultPlatform } from "./versions";

export const loadFailedMessage = "Could not load plugins. Are you connected?";

export interface LibraryState {
  entries: LibraryEntry[];
  platform: string;
  installPaths: InstallPaths;
  /** The cache time shown while offline; null when the catalogue came from the service. */
  offlineAt: string | null;
  loading: boolean;
  refreshing: boolean;
  managerVersion: string | null;
  /** The core's install-location report, as it sent it. */
  appInstallInfo: unknown;
}

/** The Settings view's two path fields, filled by every load. */
export interface PathFields {
  vst3: string;
  au: string;
}

export interface LoadedEvent {
  entries: LibraryEntry[];
  platform: string;
  online: boolean;
  isRefresh: boolean;
}

export interface LibraryDeps {
  loadCatalogue(): Promise<CatalogueProduct[]>;
  userId: string | number;
  onUnauthorised(): void;
  showError(text: string): void;
  /** Raised by setInstalled: the frame's "installed" notice. */
  onInstalled(): void;
  now?: () => Date;
}

export interface Library {
  state: Store<LibraryState>;
  pathFields: Store<PathFields>;
  init(isRefresh: boolean): Promise<void>;
  setInstalled(slug: string, record: InstalledPluginRecord): void;
  clearInstalled(slug: string): void;
  /** Runs after every load that built a library (step 7 work of the flows); not awaited. */
  onLoaded(listener: (event: LoadedEvent) => void | Promise<void>): () => void;
}

function initialState(): LibraryState {
  return {
    entries: [],
    platform: defaultPlatform,
    installPaths: { vst3: [], au: [] },
    offlineAt: null,
    loading: true,
    refreshing: false,
    managerVersion: null,
    appInstallInfo: null,
  };
}

const stringList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

/** The install folders in use; none where the core cannot say. */
export async function loadInstallPaths(): Promise<InstallPaths> {
  try {
    const paths = await getDefaultInstallPaths();
    return { vst3: stringList(paths?.vst3), au: stringList(paths?.au) };
  } catch {
    return { vst3: [], au: [] };
  }
}

async function localState(): Promise<[string, InstalledPluginRecord[], InstallPaths]> {
  return Promise.all([
    getCurrentPlatform().then(
      (tag) => (typeof tag === "string" && tag !== "" ? tag : defaultPlatform),
      () => defaultPlatform,
    ),
    getInstalledManifest().then(
      (records) => (Array.isArray(records) ? records : []),
      () => [],
    ),
    loadInstallPaths(),
  ]);
}

export function createLibrary(deps: LibraryDeps): Library {
  const now = deps.now ?? (() => new Date());
  const state = createStore<LibraryState>(initialState());
  const pathFields = createStore<PathFields>({ vst3: "", au: "" });
  const listeners = new Set<(event: LoadedEvent) => void | Promise<void>>();
  const patch = (change: Partial<LibraryState>) => state.update((current) => ({ ...current, ...change }));

  const mapEntries = (slug: string, change: (entry: LibraryEntry) => LibraryEntry) =>
    patch({ entries: state.get().entries.map((entry) => (entry.product.slug === slug ? change(entry) : entry)) });

  async function load(isRefresh: boolean): Promise<void> {
    const [platform, manifest, installPaths] = await localState();

    let products: CatalogueProduct[];
    let offlineAt: string | null = null;
    try {
      products = await deps.loadCatalogue();
      writeLibraryCache(deps.userId, products, now());
    } catch (error) {
      if (error instanceof Unauthorised) {
        deps.onUnauthorised();
        return;
      }
      const cache = readLibraryCache(deps.userId);
      products = cache?.products ?? [];
      offlineAt = cache?.at ?? now().toISOString();
      log.warn(`init: offline, using ${cache ? "cached" : "empty"} library`);
    }
    const online = offlineAt === null;

    log.info(`init: platform=${platform} products=${products.length} installed=${manifest.length}`);
    pathFields.set({ vst3: installPaths.vst3[0] ?? "", au: installPaths.au[0] ?? "" });
    const entries = buildLibrary(products, manifest);
    patch({ platform, installPaths, entries, offlineAt });

    const event: LoadedEvent = { entries, platform, online, isRefresh };
    for (const listener of [...listeners]) {
      Promise.resolve()
        .then(() => listener(event))
        .catch((error) => log.error(`init: follow-up failed: ${errorText(error)}`));
    }
    getManagerVersion().then(
      (version) => patch({ managerVersion: typeof version === "string" ? version : null }),
      () => undefined,
    );
    getAppInstallInfo().then(
      (info) => patch({ appInstallInfo: info }),
      () => undefined,
    );
  }

  return {
    state,
    pathFields,
    async init(isRefresh) {
      if (isRefresh) patch({ refreshing: true });
      log.info(`init: start isRefresh=${isRefresh ? "true" : "false"}`);
      try {
        await load(isRefresh);
      } catch (error) {
        log.error(`init: failed: ${errorText(error)}`);
        deps.showError(loadFailedMessage);
      } finally {
        patch({ loading: false, refreshing: false });
      }
    },
    setInstalled(slug, record) {
      mapEntries(slug, (entry) => ({ ...entry, installed: record }));
      deps.onInstalled();
    },
    clearInstalled(slug) {
      mapEntries(slug, ({ installed: _installed, ...rest }) => rest);
    },
    onLoaded(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
