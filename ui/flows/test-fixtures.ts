// Small library entries for the flow and view tests.
import type { CatalogueProduct } from "../api/types";
import type { InstalledPluginRecord } from "../core/commands";
import type { LibraryEntry } from "../library/types";

export function product(slug: string, version?: string, extra: Partial<CatalogueProduct> = {}): CatalogueProduct {
  const name = slug
    .split("-")
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(" ");
  return {
    productId: `p-${slug}`,
    slug,
    name,
    platforms: version === undefined ? {} : { macos_arm64: { version } },
    ...extra,
  };
}

export function record(slug: string, version: string, extra: Partial<InstalledPluginRecord> = {}): InstalledPluginRecord {
  return {
    plugin_slug: slug,
    version,
    installed_at: "2026-01-01T00:00:00.000Z",
    install_paths: [`/Users/ana/Library/Audio/Plug-Ins/VST3/${slug}.vst3`],
    package_path: `/tmp/kestrune-manager/${slug}/${slug}.zip`,
    ...extra,
  };
}

export function entry(slug: string, latest?: string, installed?: string, extra: Partial<LibraryEntry> = {}): LibraryEntry {
  const result: LibraryEntry = { product: product(slug, latest) };
  if (installed !== undefined) result.installed = record(slug, installed);
  return { ...result, ...extra };
}

/** Lets queued microtasks and promise chains run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
