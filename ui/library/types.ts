import type { CatalogueProduct } from "../api/types";

/** One record of the installed-plugin manifest, as the core stores it. */
export interface InstalledPluginRecord {
  plugin_slug: string;
  version: string;
  installed_at: string;
  install_paths: string[];
  package_path: string;
  beta_only?: boolean;
}

/** The install folders in use. */
export interface InstallPaths {
  vst3: string[];
  au: string[];
}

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
