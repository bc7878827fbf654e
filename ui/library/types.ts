import type { CatalogueProduct } from "../api/types";
import type { InstalledPluginRecord } from "../core/commands";

export interface LibraryEntry {
  product: CatalogueProduct;
  installed?: InstalledPluginRecord;
  orphan?: boolean;
}

export interface LibraryCache {
  products: CatalogueProduct[];
  /** ISO 8601 with milliseconds and "Z". */
  at: string;
}
