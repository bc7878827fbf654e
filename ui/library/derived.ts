import type { Preferences } from "./preferences";
import type { LibraryEntry } from "./types";
import { compareVersions, hasUpdate, latestVersion } from "./versions";

export function myPluginsSet(library: LibraryEntry[]): LibraryEntry[] {
  return library;
}

export function browseSet(library: LibraryEntry[]): LibraryEntry[] {
  return library.filter((entry) => !entry.orphan);
}

/** Not installed yet, or installed, not held and behind the platform's release. */
export function installAllCandidates(
  library: LibraryEntry[],
  platform: string,
  preferences: Pick<Preferences, "held">,
): LibraryEntry[] {
  return myPluginsSet(library).filter((entry) => {
    const latest = latestVersion(entry, platform);
    if (latest === "") return false;
    if (!entry.installed) return true;
    if (Object.prototype.hasOwnProperty.call(preferences.held, entry.product.slug)) return false;
    return compareVersions(latest, entry.installed.version) === 1;
  });
}

/** Holds included: a held plug-in still has an update waiting. */
export function updateCount(library: LibraryEntry[], platform: string): number {
  return myPluginsSet(library).filter((entry) => hasUpdate(entry, platform)).length;
}
