// Install All: one entry after another, with a progress text and a list of what failed.
import { createStore, type Store } from "../core/store";
import type { InstalledPluginRecord } from "../core/commands";
import type { LibraryEntry } from "../library/types";
import { errorText, plural } from "../core/text";
import { installEntry, type InstallService } from "./install-entry";

export interface FailureItem {
  entry: LibraryEntry;
  error: string;
}

export interface InstallAllState {
  running: boolean;
  progress: string;
  failures: FailureItem[];
}

export interface InstallAllDeps {
  service: InstallService;
  platform: () => string;
  setInstalled(slug: string, record: InstalledPluginRecord): void;
  /** Mirrors the progress text into the My Plugins subtitle. */
  onProgressText?(text: string): void;
}

export interface InstallAll {
  state: Store<InstallAllState>;
  run(list: LibraryEntry[]): Promise<void>;
  dismissFailures(): void;
}

export const installingText = (done: number, total: number) => `Installing ${done} of ${total}…`;

export function failedHeading(count: number): string {
  return `${plural(count, "plugin")} didn't install`;
}

export function installAllLabel(running: boolean, progress: string, candidates: number): string {
  if (running) return progress || "Installing…";
  return candidates > 0 ? `Install All (${candidates})` : "Install All";
}

export function installAllTooltip(candidates: number): string {
  if (candidates === 0) return "No new plugins or updates to install";
  return `Install ${plural(candidates, "plugin/update", "plugins/updates")}`;
}

export function createInstallAll(deps: InstallAllDeps): InstallAll {
  const state = createStore<InstallAllState>({ running: false, progress: "", failures: [] });
  const patch = (change: Partial<InstallAllState>) => state.update((current) => ({ ...current, ...change }));
  const setProgress = (progress: string) => {
    patch({ progress });
    deps.onProgressText?.(progress);
  };

  return {
    state,
    async run(list) {
      if (state.get().running || list.length === 0) return;
      const entries = [...list];
      const total = entries.length;
      patch({ running: true, failures: [] });
      setProgress(installingText(0, total));
      const failures: FailureItem[] = [];
      let done = 0;
      try {
        for (const entry of entries) {
          try {
            const record = await installEntry(deps.service, entry, { platform: deps.platform() });
            deps.setInstalled(entry.product.slug, record);
          } catch (error) {
            failures.push({ entry, error: errorText(error) || "Install failed" });
          }
          done++;
          setProgress(done < total ? installingText(done, total) : "");
        }
      } finally {
        setProgress("");
        patch({ failures, running: false });
      }
    },
    dismissFailures() {
      patch({ failures: [] });
    },
  };
}
