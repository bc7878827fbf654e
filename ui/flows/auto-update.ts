// After each load from the service: install waiting updates by themselves when allowed,
// otherwise tell the user once about what is waiting.
import { log } from "../core/log";
import { isPaused, loadPreferences, type Preferences } from "../library/preferences";
import type { InstalledPluginRecord } from "../core/commands";
import type { LibraryEntry } from "../library/types";
import { hasUpdate, latestVersion } from "../library/versions";
import { runningDaws } from "./daw-guard";
import { errorText, plural } from "../core/text";
import { installEntry, type InstallService } from "./install-entry";
import { showNotification } from "./notifications";

export interface AutoUpdateDeps {
  service: InstallService;
  setInstalled(slug: string, record: InstalledPluginRecord): void;
  loadPreferences?: () => Preferences;
  runningDaws?: () => Promise<string[]>;
  notify?: (title: string, body: string) => Promise<void>;
  now?: () => number;
}

export interface AutoUpdater {
  run(library: LibraryEntry[], platform: string): Promise<void>;
  /** The key of the last "Updates available" notification; memory only. */
  lastNotifiedKey(): string;
}

export function updatedBody(count: number): string {
  return `${plural(count, "plugin")} updated. Rescan in your DAW to use the new version.`;
}

export function availableBody(candidates: LibraryEntry[]): string {
  return candidates.length === 1
    ? `${candidates[0].product.name} has an update.`
    : `${candidates.length} plugins have updates.`;
}

export function waitingKey(candidates: LibraryEntry[], platform: string): string {
  const parts = candidates.map((entry) => `${entry.product.slug}@${latestVersion(entry, platform)}`);
  // Plain code-unit order, not locale order.
  parts.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return parts.join(",");
}

export function createAutoUpdater(deps: AutoUpdateDeps): AutoUpdater {
  const readPreferences = deps.loadPreferences ?? loadPreferences;
  const daws = deps.runningDaws ?? runningDaws;
  const notify = deps.notify ?? showNotification;
  const now = deps.now ?? Date.now;
  let lastKey = "";

  return {
    lastNotifiedKey: () => lastKey,
    async run(library, platform) {
      const preferences = readPreferences();
      const held = preferences.held ?? {};
      const candidates = library.filter(
        (entry) => hasUpdate(entry, platform) && !Object.prototype.hasOwnProperty.call(held, entry.product.slug),
      );
      const paused = isPaused(preferences, now());

      if (preferences.autoUpdate === true && !paused && candidates.length > 0) {
        const installable = candidates.filter((entry) => entry.product.betaOnly !== true);
        const running = await daws();
        if (running.length === 0 && installable.length > 0) {
          let updated = 0;
          for (const entry of installable) {
            try {
              const record = await installEntry(deps.service, entry, { platform });
              deps.setInstalled(entry.product.slug, record);
              updated++;
            } catch (error) {
              log.warn(`auto update failed for ${entry.product.slug}: ${errorText(error)}`);
            }
          }
          if (updated > 0 && preferences.notify === true) await notify("Plugins updated", updatedBody(updated));
          return;
        }
      }

      const key = waitingKey(candidates, platform);
      if (preferences.notify === true && candidates.length > 0 && key !== lastKey) {
        lastKey = key;
        await notify("Updates available", availableBody(candidates));
      }
    },
  };
}
