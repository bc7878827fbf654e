import type { LibraryEntry } from "../../library/types";
import { hasUpdate } from "../../library/versions";

export type FilterChip = "all" | "updates" | "installed" | "not-installed";

export const filterChips: { value: FilterChip; label: string }[] = [
  { value: "all", label: "All" },
  { value: "updates", label: "Updates" },
  { value: "installed", label: "Installed" },
  { value: "not-installed", label: "Not installed" },
];

export function passesFilter(entry: LibraryEntry, search: string, chip: FilterChip, platform: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle !== "") {
    const haystack = `${entry.product.name ?? ""} ${entry.product.description ?? ""}`.toLowerCase();
    if (!haystack.includes(needle)) return false;
  }
  switch (chip) {
    case "updates":
      return hasUpdate(entry, platform);
    case "installed":
      return entry.installed !== undefined;
    case "not-installed":
      return entry.installed === undefined;
    default:
      return true;
  }
}

export function filterEntries(entries: LibraryEntry[], search: string, chip: FilterChip, platform: string): LibraryEntry[] {
  return entries.filter((entry) => passesFilter(entry, search, chip, platform));
}
