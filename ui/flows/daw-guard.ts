// Warns before an install while a DAW runs; the action waits for the user's answer.
import * as core from "../core/commands";
import { createStore, type Store } from "../core/store";

export interface PendingDawDialog {
  daws: string[];
  proceed: () => void;
}

export const dawDialogText = {
  body: "Close it first if you can: replacing a plugin while it's in use can crash your session. Save your work if you carry on.",
  confirm: "Install anyway",
};

export function dawDialogTitle(daws: string[]): string {
  return `${daws.join(" and ")} ${daws.length === 1 ? "is" : "are"} open`;
}

/** The running DAWs; a failure counts as none. */
export async function runningDaws(): Promise<string[]> {
  try {
    const daws: unknown = await core.runningDaws();
    return Array.isArray(daws) ? daws.filter((name): name is string => typeof name === "string") : [];
  } catch {
    return [];
  }
}

export interface DawGuard {
  pending: Store<PendingDawDialog | null>;
  guardInstall(action: () => void): Promise<void>;
  /** "Install anyway": close, then run the action. */
  proceed(): void;
  /** Cancel, Escape or the backdrop: drop the action. */
  cancel(): void;
}

export function createDawGuard(): DawGuard {
  const pending = createStore<PendingDawDialog | null>(null);
  return {
    pending,
    async guardInstall(action) {
      const daws = await runningDaws();
      if (daws.length === 0) {
        action();
        return;
      }
      pending.set({ daws, proceed: action });
    },
    proceed() {
      const dialog = pending.get();
      pending.set(null);
      dialog?.proceed();
    },
    cancel() {
      pending.set(null);
    },
  };
}
