import type { CatalogueProduct } from "../api/types";
import type { InstalledPluginRecord } from "../core/commands";

export function stripBetaSuffix(slug: string): string {
  return slug.endsWith("-beta") ? slug.slice(0, -"-beta".length) : slug;
}

export function titleFromSlug(slug: string): string {
  return stripBetaSuffix(slug)
    .split("-")
    .filter((part) => part !== "")
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(" ");
}

/** The product shown for an installed plug-in that the catalogue no longer lists. */
export function orphanProduct(record: InstalledPluginRecord): CatalogueProduct {
  const betaOnly = record.beta_only === true || record.plugin_slug.endsWith("-beta");
  return {
    productId: `installed:${record.plugin_slug}`,
    slug: record.plugin_slug,
    betaOnly,
    name: titleFromSlug(record.plugin_slug) + (betaOnly ? " (Beta)" : ""),
    platforms: {},
  };
}
