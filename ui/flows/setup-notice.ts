import type { LibraryEntry } from "../library/types";

export const setupText = {
  heading: "Set up this computer",
  line: (count: number) => `Install all ${count} of your plugins in one go.`,
  button: "Install everything",
};

export interface SetupConditions {
  loading: boolean;
  offline: boolean;
  setupDismissed: boolean;
  candidates: number;
  myPlugins: LibraryEntry[];
}

/** Offered only to a computer with nothing installed and more than one plug-in to install. */
export function showSetupNotice(c: SetupConditions): boolean {
  return (
    !c.loading &&
    !c.offline &&
    !c.setupDismissed &&
    c.candidates > 1 &&
    !c.myPlugins.some((entry) => entry.installed !== undefined)
  );
}
