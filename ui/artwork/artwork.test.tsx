import { readFileSync } from "node:fs";
import { join } from "node:path";
import { render } from "preact";
import { describe, expect, test } from "vitest";
import { artworkSvg, bars, categoryOf, curvesFor, fnv1a, mulberry32, type Random } from "./artwork";
import { settle } from "../test/render";
import { artworkUrl, keptArtworkCount } from "./artwork-url";
import { PluginArtwork } from "./PluginArtwork";

// Tests run from the ui folder (npm test).
const GOLDEN_DIR = join(process.cwd(), "artwork", "golden");

const GOLDEN: [string, string][] = [
  ["silk-eq", "eq"],
  ["glue-comp", "dynamics"],
  ["tape-echo", "space"],
  ["bass-drive", "drive"],
  ["air-lift", "air"],
  ["vocal-doubler", "voice"],
  ["prism", "spectrum"],
];

function counting(seed: number): Random & { count: number } {
  const next = mulberry32(seed);
  const r = (() => {
    r.count++;
    return next();
  }) as Random & { count: number };
  r.count = 0;
  return r;
}

describe("hash and generator", () => {
  test("FNV-1a over UTF-16 code units", () => {
    expect(fnv1a("")).toBe(0x811c9dc5);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(fnv1a("prism")).toBe(594246242);
    // A non-ASCII unit is hashed whole, not byte by byte.
    expect(fnv1a("é")).toBe(Math.imul(0x811c9dc5 ^ 0xe9, 0x01000193) >>> 0);
  });

  test("Mulberry32 draws lie in [0, 1) and repeat for a seed", () => {
    const a = mulberry32(594246242);
    const b = mulberry32(594246242);
    const drawn = Array.from({ length: 200 }, () => a());
    expect(drawn).toEqual(Array.from({ length: 200 }, () => b()));
    expect(drawn.every((v) => v >= 0 && v < 1)).toBe(true);
    expect(drawn[30].toFixed(6)).toBe("0.228020");
  });
});

test.each([
  ["sequencer", "eq"],
  ["master-verb", "dynamics"],
  ["Tape-Saturator", "space"],
  ["analog-air", "drive"],
  ["airy-voice", "air"],
  ["chord-lab", "voice"],
  ["prism", "spectrum"],
])("category of %s is %s", (slug, category) => {
  expect(categoryOf(slug)).toBe(category);
});

describe("golden pictures", () => {
  test.each(GOLDEN)("%s (%s)", (slug, category) => {
    expect(categoryOf(slug)).toBe(category);
    const golden = readFileSync(join(GOLDEN_DIR, `${slug}.svg`), "utf8").trimEnd();
    expect(artworkSvg({ slug })).toBe(golden);
  });

  test("card form has no grid and depends only on the slug", () => {
    const card = artworkSvg({ slug: "tape-echo", height: 220, grid: false });
    expect(card).toBe(artworkSvg({ slug: "tape-echo", height: 220, grid: false }));
    expect(card).not.toContain("<line ");
    expect(artworkSvg({ slug: "tape-echo" }).split("<line ").length - 1).toBe(13);
  });

  test("identifiers carry the hash in base 36 and the height", () => {
    const svg = artworkSvg({ slug: "prism", height: 120 });
    expect(svg).toContain('id="g9tsrc2120l"');
    expect(svg).toContain('viewBox="0 0 400 120"');
    expect(svg).toContain("url(#g9tsrc2120b)");
  });
});

describe("recipes", () => {
  test("spectrum takes 30 draws for its points, then 48 for the bars", () => {
    const seed = fnv1a("prism");
    const r = counting(seed);
    const curves = curvesFor("spectrum", 220, r);
    expect(r.count).toBe(78);
    const skip = mulberry32(seed);
    for (let i = 0; i < 30; i++) skip();
    expect(curves.bars).toEqual(bars(48, skip));
  });

  test("eq takes 9 draws before its 48 bars", () => {
    const seed = fnv1a("silk-eq");
    const r = counting(seed);
    const curves = curvesFor("eq", 220, r);
    expect(r.count).toBe(57);
    const skip = mulberry32(seed);
    for (let i = 0; i < 9; i++) skip();
    expect(curves.bars).toEqual(bars(48, skip));
  });

  test("dynamics drops the points past W + 20 one by one", () => {
    // Draws of 0 step by 72: groups start at 0 … 360; the last group's fourth point (x = 424) goes.
    const curves = curvesFor("dynamics", 100, () => 0);
    expect(curves.main.split(" C").length - 1).toBe(6 * 4 - 2);
    expect(curves.main).toMatch(/ 392,[\d.]+$/);
    expect(curves.ghosts[0]).toMatch(/^M0,(5[23][\d.]*) L400,\1$/);
  });

  test("bars stay within the clamp and taper", () => {
    const values = bars(48, () => 0.999);
    expect(values[0]).toBeCloseTo(0.5 + 0.35 * 0.499);
    expect(Math.max(...values)).toBeLessThanOrEqual(1);
    const floor = bars(48, () => 0);
    expect(floor.slice(3).every((v, i) => Math.abs(v - 0.08 * (1 - (0.55 * (i + 3)) / 48)) < 1e-12)).toBe(true);
  });
});

describe("component", () => {
  test("shows the same picture as one image, hidden from assistive technology", async () => {
    const host = document.createElement("div");
    render(<PluginArtwork slug="tape-echo" grid={false} class="art" />, host);
    // Drawn after the frame that shows the card.
    expect(host.querySelector("img")!.hasAttribute("src")).toBe(false);
    await settle(10);
    const img = host.querySelector("img")!;
    expect(img.getAttribute("aria-hidden")).toBe("true");
    expect(img.getAttribute("alt")).toBe("");
    expect(img.getAttribute("class")).toBe("art");
    const src = img.getAttribute("src")!;
    expect(src.startsWith("data:image/svg+xml,")).toBe(true);
    expect(decodeURIComponent(src.slice("data:image/svg+xml,".length))).toBe(artworkSvg({ slug: "tape-echo", grid: false }));
    // Kept: a second card with the same picture has it at once.
    const other = document.createElement("div");
    render(<PluginArtwork slug="tape-echo" grid={false} />, other);
    expect(other.querySelector("img")!.getAttribute("src")).toBe(src);
    render(null, host);
    render(null, other);
  });

  test("draws a picture once per slug, height and grid, and keeps a bounded number", () => {
    const first = artworkUrl("cache-probe", 220, false);
    expect(artworkUrl("cache-probe", 220, false)).toBe(first);
    expect(artworkUrl("cache-probe", 120, false)).not.toBe(first);
    expect(artworkUrl("cache-probe", 220, true)).not.toBe(first);
    for (let i = 0; i < 400; i++) artworkUrl(`cache-fill-${i}`, 220, false);
    expect(keptArtworkCount()).toBe(256);
    // The oldest went first; asking again draws the same picture afresh.
    expect(artworkUrl("cache-probe", 220, false)).toBe(first);
  });
});
