import type { CatalogueProduct } from "../api/types";
import { readStoredJson, writeStored } from "../core/storage";
import type { LibraryCache } from "./types";

export const cacheKey = (userId: string | number) => `ka.library.${userId}`;

export function writeLibraryCache(userId: string | number, products: CatalogueProduct[], at: Date): void {
  const cache: LibraryCache = { products, at: at.toISOString() };
  writeStored(cacheKey(userId), JSON.stringify(cache));
}

/** The cached catalogue, or null when there is none or it cannot be read. */
export function readLibraryCache(userId: string | number): LibraryCache | null {
  const cache = readStoredJson<Partial<LibraryCache>>(cacheKey(userId));
  if (!cache || !Array.isArray(cache.products) || typeof cache.at !== "string") return null;
  return { products: cache.products, at: cache.at };
}
