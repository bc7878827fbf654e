import type { CatalogueProduct } from "../api/types";
import { orphanProduct } from "./slugs";
import type { InstalledPluginRecord } from "../core/commands";
import type { LibraryEntry } from "./types";

/** Catalogue entries in catalogue order, then orphans in manifest order. */
export function buildLibrary(products: CatalogueProduct[], manifest: InstalledPluginRecord[]): LibraryEntry[] {
  const bySlug = new Map<string, InstalledPluginRecord>();
  for (const record of manifest) bySlug.set(record.plugin_slug, record);
  const listed = new Set(products.map((product) => product.slug));
  const entries: LibraryEntry[] = products.map((product) => {
    const installed = bySlug.get(product.slug);
    return installed ? { product, installed } : { product };
  });
  for (const record of manifest) {
    if (!listed.has(record.plugin_slug)) entries.push({ product: orphanProduct(record), installed: record, orphan: true });
  }
  return entries;
}
