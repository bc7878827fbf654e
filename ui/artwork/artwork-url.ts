import { artworkSvg } from "./artwork";

// Enough for every card near the screen and the ones a search just hid; about 20 kB each.
const KEPT = 256;
const urls = new Map<string, string>();

/**
 * The picture as a data address, drawn once per slug, height and grid and reused by every
 * card that shows it; the least recently asked-for pictures go first.
 */
export function artworkUrl(slug: string, height: number, grid: boolean): string {
  const key = `${height}\u0000${grid ? 1 : 0}\u0000${slug}`;
  const known = urls.get(key);
  if (known !== undefined) {
    urls.delete(key);
    urls.set(key, known);
    return known;
  }
  const url = "data:image/svg+xml," + encodeURIComponent(artworkSvg({ slug, height, grid }));
  urls.set(key, url);
  if (urls.size > KEPT) urls.delete(urls.keys().next().value as string);
  return url;
}

export function keptArtworkCount(): number {
  return urls.size;
}
