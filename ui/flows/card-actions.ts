// What a card's buttons do: install (latest or a chosen version) and uninstall.
import { createStore, type Store } from "../core/store";
import { showInFolder, uninstallPlugin, type InstalledPluginRecord } from "../core/commands";
import type { LibraryEntry } from "../library/types";
import { compareVersions, latestVersion } from "../library/versions";
import type { VersionHistoryEntry } from "../api/types";
import { errorText } from "../core/text";
import { installEntry, type InstallService } from "./install-entry";

export interface CardState {
  installing: boolean;
  uninstalling: boolean;
  status: string;
  error: string;
  progress: number | null;
  confirmOpen: boolean;
  notesOpen: boolean;
  versionsOpen: boolean;
  /** null while loading. */
  versions: VersionHistoryEntry[] | null;
}

export function createCardState(): Store<CardState> {
  return createStore<CardState>({
    installing: false,
    uninstalling: false,
    status: "",
    error: "",
    progress: null,
    confirmOpen: false,
    notesOpen: false,
    versionsOpen: false,
    versions: null,
  });
}

export const cardText = {
  installFailed: "Install failed",
  uninstallFailed: "Uninstall failed",
  uninstalling: "Uninstalling…",
  uninstalled: "Uninstalled",
  versionsFailed: "Could not load versions",
};

/** A path under a user's home, with the home shown as "~". */
export function shortenHome(path: string): string {
  return path.replace(/^\/(?:Users|home)\/[^/]+(?=\/|$)/, "~");
}

export function installedStatus(record: InstalledPluginRecord): string {
  return record.install_paths.length > 0
    ? `Installed v${record.version}`
    : `Downloaded → ${shortenHome(record.package_path)}`;
}

export interface CardDeps {
  service: InstallService;
  platform: () => string;
  onInstalled(slug: string, record: InstalledPluginRecord): void;
  onUninstalled(slug: string): void;
  /** Records a hold at a version, or releases it with null. */
  onHold(slug: string, version: string | null): void;
  held(): Record<string, string>;
}

const patch = (card: Store<CardState>, change: Partial<CardState>) =>
  card.update((current) => ({ ...current, ...change }));

export async function cardInstall(
  deps: CardDeps,
  card: Store<CardState>,
  entry: LibraryEntry,
  version?: string,
): Promise<void> {
  patch(card, { versionsOpen: false, installing: true, error: "", status: "", progress: null });
  const platform = deps.platform();
  try {
    const record = await installEntry(deps.service, entry, {
      platform,
      version,
      onStatus: (status) => patch(card, { status }),
      onProgress: (progress) => patch(card, { progress }),
    });
    const slug = entry.product.slug;
    const latest = latestVersion(entry, platform);
    // An older version chosen from the list holds the plug-in there; anything else releases it.
    if (version !== undefined && latest !== "" && compareVersions(version, latest) === -1) deps.onHold(slug, version);
    else if (Object.prototype.hasOwnProperty.call(deps.held(), slug)) deps.onHold(slug, null);
    patch(card, { status: installedStatus(record) });
    deps.onInstalled(slug, record);
  } catch (error) {
    patch(card, { status: "", error: errorText(error) || cardText.installFailed });
  } finally {
    patch(card, { installing: false, progress: null });
  }
}

export async function cardUninstall(deps: CardDeps, card: Store<CardState>, entry: LibraryEntry): Promise<void> {
  if (!entry.installed || entry.installed.version === "") return;
  patch(card, { confirmOpen: false, uninstalling: true, error: "", status: "" });
  try {
    patch(card, { status: cardText.uninstalling });
    await uninstallPlugin(entry.product.slug);
    patch(card, { status: cardText.uninstalled });
    deps.onUninstalled(entry.product.slug);
  } catch (error) {
    patch(card, { status: "", error: errorText(error) || cardText.uninstallFailed });
  } finally {
    patch(card, { uninstalling: false });
  }
}

export async function openVersions(
  loadVersionHistory: (productId: string, platform: string) => Promise<VersionHistoryEntry[]>,
  card: Store<CardState>,
  entry: LibraryEntry,
  platform: string,
): Promise<void> {
  patch(card, { versionsOpen: true, versions: null, error: "" });
  try {
    const versions = await loadVersionHistory(entry.product.productId, platform);
    patch(card, { versions: Array.isArray(versions) ? versions : [] });
  } catch (error) {
    patch(card, { versionsOpen: false, error: errorText(error) || cardText.versionsFailed });
  }
}

/** The folder that holds a path: the text before its last "/", or the whole path. */
export function folderOf(path: string): string {
  const cut = path.lastIndexOf("/");
  const folder = cut >= 0 ? path.slice(0, cut) : "";
  return folder === "" ? path : folder;
}

export async function showFolder(folder: string): Promise<void> {
  if (folder === "") return;
  try {
    await showInFolder(folder);
  } catch {
    // Nothing useful to tell the user.
  }
}
