import type { LibraryEntry } from "../../library/types";
import { hasUpdate } from "../../library/versions";

export interface Section {
  title: string | null;
  entries: LibraryEntry[];
}

/** My Plugins: updates first, then installed, then not installed; empty sections left out. */
export function myPluginsSections(entries: LibraryEntry[], platform: string): Section[] {
  const sections: Section[] = [
    { title: "Updates available", entries: entries.filter((e) => hasUpdate(e, platform)) },
    { title: "Installed", entries: entries.filter((e) => e.installed !== undefined && !hasUpdate(e, platform)) },
    { title: "Not installed", entries: entries.filter((e) => e.installed === undefined) },
  ];
  return sections.filter((section) => section.entries.length > 0);
}
