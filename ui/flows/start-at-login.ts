import { autostart } from "../core/commands";
import { createStore, type Store } from "../core/store";
import type { LibraryEntry } from "../library/types";
import { errorText } from "../core/text";

export const startAtLoginText = {
  failed: (reason: string) => `Could not change that setting: ${reason}`,
  prompt: "Start the Download Manager with your computer? It then waits quietly in the background, so you hear about plugin updates.",
  turnOn: "Turn on",
  noThanks: "No thanks",
};

export interface StartAtLogin {
  enabled: Store<boolean>;
  set(on: boolean): Promise<void>;
  /** Refreshes the flag from the service; failures keep the flag. */
  refresh(): Promise<void>;
}

export function createStartAtLogin(showError: (text: string) => void): StartAtLogin {
  const enabled = createStore(false);
  return {
    enabled,
    async set(on) {
      try {
        await (on ? autostart.enable() : autostart.disable());
        enabled.set(on);
      } catch (error) {
        showError(startAtLoginText.failed(errorText(error)));
      }
    },
    async refresh() {
      try {
        enabled.set((await autostart.isEnabled()) === true);
      } catch {
        // Keep what we had.
      }
    },
  };
}

export interface PromptConditions {
  startAtLoginAsked: boolean;
  enabled: boolean;
  loading: boolean;
  onMyPlugins: boolean;
  myPlugins: LibraryEntry[];
}

export function showStartAtLoginPrompt(c: PromptConditions): boolean {
  return (
    !c.startAtLoginAsked &&
    !c.enabled &&
    !c.loading &&
    c.onMyPlugins &&
    c.myPlugins.some((entry) => entry.installed !== undefined)
  );
}
