// Generated analyser-style picture for a plug-in, derived from its slug alone, so every
// computer draws the same image. Pure: the same inputs always give the same tree.

export const WIDTH = 400;

export interface Palette {
  a: string;
  b: string;
  glow: string;
}

export const PALETTES: readonly Palette[] = [
  { a: "#6fe0cd", b: "#3fa9da", glow: "rgba(69,201,180,0.55)" },
  { a: "#8b7cf6", b: "#3fa9da", glow: "rgba(139,124,246,0.5)" },
  { a: "#f5b46b", b: "#ef6f6c", glow: "rgba(245,150,100,0.45)" },
  { a: "#7ad7f0", b: "#5b7cfa", glow: "rgba(91,124,250,0.5)" },
  { a: "#9be58b", b: "#45c9b4", glow: "rgba(120,220,150,0.45)" },
  { a: "#f08bd0", b: "#8b7cf6", glow: "rgba(240,139,208,0.45)" },
];

export type Category = "eq" | "dynamics" | "space" | "drive" | "air" | "voice" | "spectrum";

// Tried in order; the first rule with a word inside the slug wins.
const CATEGORY_RULES: readonly [Category, readonly string[]][] = [
  ["eq", ["eq", "filter", "tilt"]],
  ["dynamics", ["comp", "glue", "limit", "gate", "master", "transient"]],
  ["space", ["verb", "delay", "tape", "room", "chorus", "echo", "grain", "freeze"]],
  ["drive", ["drive", "bass", "saturat", "analog"]],
  ["air", ["air"]],
  ["voice", ["vocal", "chord", "voice"]],
];

/** FNV-1a, 32 bits, over UTF-16 code units. */
export function fnv1a(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

export function categoryOf(slug: string): Category {
  const lower = slug.toLowerCase();
  for (const [category, words] of CATEGORY_RULES) {
    if (words.some((word) => lower.includes(word))) return category;
  }
  return "spectrum";
}

export type Random = () => number;

/** Mulberry32 seeded with an unsigned 32-bit value; draws lie in [0, 1). */
export function mulberry32(seed: number): Random {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1) >>> 0;
    t = (t ^ ((t + Math.imul(t ^ (t >>> 7), t | 61)) >>> 0)) >>> 0;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export type Point = [number, number];

export interface CurveSet {
  main: string;
  ghosts: string[];
  bars: number[] | null;
}

function points(n: number, y: (x: number) => number): Point[] {
  const out: Point[] = [];
  for (let i = 0; i < n; i++) {
    const x = (WIDTH * i) / (n - 1);
    out.push([x, y(x)]);
  }
  return out;
}

export function bars(n: number, r: Random): number[] {
  let level = 0.5;
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    level += 0.35 * (r() - 0.5);
    level = Math.min(1, Math.max(0.08, level));
    out.push(level * (1 - (0.55 * i) / n));
  }
  return out;
}

const control = (v: number) => v.toFixed(1);
const exact = (v: number) => String(v);

/** Catmull-Rom through the points, written as cubic Bézier segments. */
export function smoothPath(p: Point[]): string {
  if (p.length === 0) return "";
  let d = "M" + exact(p[0][0]) + "," + exact(p[0][1]);
  for (let i = 0; i < p.length - 1; i++) {
    const prev = p[i === 0 ? i : i - 1];
    const a = p[i];
    const b = p[i + 1];
    const next = p[i + 2 < p.length ? i + 2 : i + 1];
    const c1x = a[0] + (b[0] - prev[0]) / 6;
    const c1y = a[1] + (b[1] - prev[1]) / 6;
    const c2x = b[0] - (next[0] - a[0]) / 6;
    const c2y = b[1] - (next[1] - a[1]) / 6;
    d += " C" + control(c1x) + "," + control(c1y) + " " + control(c2x) + "," + control(c2y);
    d += " " + exact(b[0]) + "," + exact(b[1]);
  }
  return d;
}

function eq(H: number, r: Random): CurveSet {
  const B = 0.58 * H;
  const centres = [0.18 + 0.1 * r(), 0.45 + 0.1 * r(), 0.75 + 0.1 * r()];
  const signs = [1, -1, 1];
  const bands = centres.map((c, k) => {
    const g = signs[k] * (0.18 + 0.22 * r());
    const w = 0.06 + 0.05 * r();
    return { c, g, w };
  });
  const y = (x: number) => {
    let sum = 0;
    for (const { c, g, w } of bands) sum += g * Math.exp(-((x / WIDTH - c) ** 2) / (2 * w * w));
    return B - H * sum;
  };
  const main = points(40, y);
  const ghost = main.map(([x, v]): Point => [x, B + 0.45 * (v - B)]);
  return { main: smoothPath(main), ghosts: [smoothPath(ghost)], bars: bars(48, r) };
}

function dynamics(H: number, r: Random): CurveSet {
  const B = 0.58 * H;
  const all: Point[] = [];
  let x = 0;
  while (x <= WIDTH) {
    const p = H * (0.12 + 0.15 * r());
    all.push([x, B + 0.22 * H], [x + 4, p], [x + 0.08 * WIDTH, B - 0.02 * H], [x + 0.16 * WIDTH, B + 0.18 * H]);
    x += WIDTH * (0.18 + 0.06 * r());
  }
  const main = all.filter(([px]) => px <= WIDTH + 20);
  const level = exact(B - 0.05 * H);
  return { main: smoothPath(main), ghosts: ["M0," + level + " L" + WIDTH + "," + level], bars: null };
}

function space(H: number): CurveSet {
  const B = 0.58 * H;
  const curves: string[] = [];
  for (let k = 0; k < 5; k++) {
    const a = 0.32 * H * 0.68 ** k;
    const o = 0.11 * WIDTH * k;
    curves.push(
      smoothPath(
        points(
          36,
          (x) =>
            B -
            a * Math.sin((3.2 * Math.PI * (x - o)) / WIDTH) * Math.exp(-3 * ((x - o - 0.15 * WIDTH) / WIDTH) ** 2),
        ),
      ),
    );
  }
  return { main: curves[0], ghosts: curves.slice(1), bars: null };
}

function drive(H: number, r: Random): CurveSet {
  const B = 0.58 * H;
  const d = 2.2 + 2 * r();
  const main = points(60, (x) => B - (0.3 * H * Math.tanh(d * Math.sin((4 * Math.PI * x) / WIDTH))) / Math.tanh(d));
  const ghost = points(60, (x) => B - 0.3 * H * Math.sin((4 * Math.PI * x) / WIDTH));
  return { main: smoothPath(main), ghosts: [smoothPath(ghost)], bars: null };
}

function air(H: number, r: Random): CurveSet {
  const B = 0.58 * H;
  const main = points(40, (x) => B - (0.34 * H) / (1 + Math.exp(-14 * (x / WIDTH - 0.62))));
  const values = bars(48, r).map((v, i) => v * (0.3 + (i / 48) ** 1.5));
  return { main: smoothPath(main), ghosts: [], bars: values };
}

function voice(H: number, r: Random): CurveSet {
  const B = 0.58 * H;
  const curves: string[] = [];
  for (let k = 0; k < 3; k++) {
    const f = 2 + 1.5 * k + r();
    curves.push(
      smoothPath(
        points(
          50,
          (x) => B - H * (0.26 - 0.06 * k) * Math.sin((Math.PI * f * x) / WIDTH + k) * Math.sin((Math.PI * x) / WIDTH),
        ),
      ),
    );
  }
  return { main: curves[0], ghosts: curves.slice(1), bars: null };
}

function spectrum(H: number, r: Random): CurveSet {
  const B = 0.58 * H;
  // One draw per point, in point order, before the bars.
  const main = points(30, (x) => B - 0.25 * H * Math.sin((2 * Math.PI * x) / WIDTH + 6 * r()));
  return { main: smoothPath(main), ghosts: [], bars: bars(48, r) };
}

export function curvesFor(category: Category, H: number, r: Random): CurveSet {
  switch (category) {
    case "eq":
      return eq(H, r);
    case "dynamics":
      return dynamics(H, r);
    case "space":
      return space(H);
    case "drive":
      return drive(H, r);
    case "air":
      return air(H, r);
    case "voice":
      return voice(H, r);
    case "spectrum":
      return spectrum(H, r);
  }
}

/** A plain element tree, turned into SVG text or into Preact nodes. */
export interface SvgNode {
  tag: string;
  attrs: Record<string, string>;
  children: SvgNode[];
}

function el(tag: string, attrs: Record<string, string | number>, children: SvgNode[] = []): SvgNode {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(attrs)) out[key] = typeof value === "number" ? exact(value) : value;
  return { tag, attrs: out, children };
}

export interface ArtworkOptions {
  slug: string;
  height?: number;
  grid?: boolean;
  className?: string;
}

const GRID_STROKE = "rgba(150,190,220,0.07)";

export function artworkTree({ slug, height = 220, grid = true, className }: ArtworkOptions): SvgNode {
  const H = height;
  const h = fnv1a(slug);
  const palette = PALETTES[h % 6];
  const curves = curvesFor(categoryOf(slug), H, mulberry32(h));
  const G = "g" + h.toString(36) + String(H);
  const url = (suffix: string) => "url(#" + G + suffix + ")";

  const defs = el("defs", {}, [
    // User-space so a perfectly flat line (the dynamics ghost) still gets its stroke.
    el("linearGradient", { id: G + "l", gradientUnits: "userSpaceOnUse", x1: 0, y1: 0, x2: WIDTH, y2: 0 }, [
      el("stop", { offset: 0, "stop-color": palette.a }),
      el("stop", { offset: 1, "stop-color": palette.b }),
    ]),
    el("linearGradient", { id: G + "f", x1: 0, y1: 0, x2: 0, y2: 1 }, [
      el("stop", { offset: 0, "stop-color": palette.a, "stop-opacity": 0.28 }),
      el("stop", { offset: 1, "stop-color": palette.b, "stop-opacity": 0 }),
    ]),
    el("radialGradient", { id: G + "r", cx: "70%", cy: "20%", r: "90%" }, [
      el("stop", { offset: 0, "stop-color": palette.glow }),
      el("stop", { offset: 1, "stop-color": "transparent" }),
    ]),
    el("filter", { id: G + "b", x: "-10%", y: "-50%", width: "120%", height: "200%" }, [
      el("feGaussianBlur", { stdDeviation: 6 }),
    ]),
  ]);

  const layers: SvgNode[] = [
    defs,
    el("rect", { x: 0, y: 0, width: WIDTH, height: H, fill: "#0a111a" }),
    el("rect", { x: 0, y: 0, width: WIDTH, height: H, fill: url("r"), opacity: 0.55 }),
  ];

  if (grid) {
    const lines: SvgNode[] = [];
    for (let i = 0; i < 9; i++) {
      const x = (WIDTH * (i + 1)) / 10;
      lines.push(el("line", { x1: x, y1: 0, x2: x, y2: H }));
    }
    for (let i = 0; i < 4; i++) {
      const y = (H * (i + 1)) / 5;
      lines.push(el("line", { x1: 0, y1: y, x2: WIDTH, y2: y }));
    }
    layers.push(el("g", { stroke: GRID_STROKE }, lines));
  }

  if (curves.bars && curves.bars.length > 0) {
    const slot = WIDTH / curves.bars.length;
    layers.push(
      el(
        "g",
        { fill: url("f") },
        curves.bars.map((v, i) => {
          const barHeight = v * H * 0.55;
          return el("rect", { x: i * slot + 1, y: H - barHeight, width: slot - 2, height: barHeight, rx: 1 });
        }),
      ),
    );
  }

  curves.ghosts.forEach((d, k) => {
    layers.push(
      el("path", { d, fill: "none", stroke: url("l"), "stroke-opacity": 0.35 - 0.06 * k, "stroke-width": 1.5 }),
    );
  });

  layers.push(el("path", { d: curves.main + " L400," + exact(H) + " L0," + exact(H) + " Z", fill: url("f") }));
  layers.push(
    el("path", {
      d: curves.main,
      fill: "none",
      stroke: url("l"),
      "stroke-width": 6,
      opacity: 0.45,
      filter: url("b"),
    }),
  );
  layers.push(
    el("path", { d: curves.main, fill: "none", stroke: url("l"), "stroke-width": 2.5, "stroke-linecap": "round" }),
  );

  const rootAttrs: Record<string, string | number> = {
    xmlns: "http://www.w3.org/2000/svg",
    viewBox: "0 0 " + WIDTH + " " + exact(H),
    preserveAspectRatio: "none",
    width: "100%",
    height: "100%",
    role: "img",
    "aria-hidden": "true",
    focusable: "false",
  };
  if (className) rootAttrs.class = className;
  return el("svg", rootAttrs, layers);
}

function escapeAttr(value: string): string {
  return value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

export function svgText(node: SvgNode): string {
  const attrs = Object.entries(node.attrs)
    .map(([key, value]) => " " + key + '="' + escapeAttr(value) + '"')
    .join("");
  if (node.children.length === 0) return "<" + node.tag + attrs + "/>";
  return "<" + node.tag + attrs + ">" + node.children.map(svgText).join("") + "</" + node.tag + ">";
}

export function artworkSvg(options: ArtworkOptions): string {
  return svgText(artworkTree(options));
}
