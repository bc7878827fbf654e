import { artworkSvg } from "./artwork";

// Enough for every card near the screen and the ones a search just hid; about 20 kB each.
const KEPT = 256;
// Drawing time per slice: new pictures wait for the frame that shows their cards, then are
// drawn a few at a time between frames, so a keystroke that brings many new cards stays quick.
const SLICE_MS = 4;

const urls = new Map<string, string>();

const keyOf = (slug: string, height: number, grid: boolean) => `${height}\u0000${grid ? 1 : 0}\u0000${slug}`;

function remember(key: string, url: string): string {
  urls.delete(key);
  urls.set(key, url);
  if (urls.size > KEPT) urls.delete(urls.keys().next().value as string);
  return url;
}

/** The picture already drawn for these inputs, if it is still kept. */
export function keptArtworkUrl(slug: string, height: number, grid: boolean): string | undefined {
  const key = keyOf(slug, height, grid);
  const known = urls.get(key);
  return known === undefined ? undefined : remember(key, known);
}

/**
 * The picture as a data address, drawn once per slug, height and grid and reused by every
 * card that shows it; the least recently asked-for pictures go first.
 */
export function artworkUrl(slug: string, height: number, grid: boolean): string {
  return (
    keptArtworkUrl(slug, height, grid) ??
    remember(keyOf(slug, height, grid), "data:image/svg+xml," + encodeURIComponent(artworkSvg({ slug, height, grid })))
  );
}

interface Wanted {
  slug: string;
  height: number;
  grid: boolean;
  done: Set<(url: string) => void>;
}

const waiting = new Map<string, Wanted>();
let scheduled = false;

function drawSome() {
  scheduled = false;
  const start = performance.now();
  for (const [key, wanted] of waiting) {
    if (performance.now() - start >= SLICE_MS) break;
    waiting.delete(key);
    const url = artworkUrl(wanted.slug, wanted.height, wanted.grid);
    for (const done of wanted.done) done(url);
  }
  schedule();
}

function schedule() {
  if (scheduled || waiting.size === 0) return;
  scheduled = true;
  const afterFrame = () => setTimeout(drawSome, 0);
  if (typeof requestAnimationFrame === "undefined") afterFrame();
  else requestAnimationFrame(afterFrame);
}

/** Draws the picture soon, off the current frame; the returned function takes the wish back. */
export function requestArtworkUrl(slug: string, height: number, grid: boolean, done: (url: string) => void): () => void {
  const key = keyOf(slug, height, grid);
  const wanted = waiting.get(key) ?? { slug, height, grid, done: new Set() };
  wanted.done.add(done);
  waiting.set(key, wanted);
  schedule();
  return () => {
    wanted.done.delete(done);
    if (wanted.done.size === 0 && waiting.get(key) === wanted) waiting.delete(key);
  };
}

export function keptArtworkCount(): number {
  return urls.size;
}
