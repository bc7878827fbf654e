// What both engine benchmarks share: the catalogue, a stand-in API and page server, the page
// build, and the measurements that run inside the page.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

export const here = new URL(".", import.meta.url).pathname;
export const uiDir = resolve(here, "../../ui");

export function options(args) {
  const option = (name, fallback) => {
    const at = args.indexOf(`--${name}`);
    return at >= 0 ? args[at + 1] : fallback;
  };
  return { option, flag: (name) => args.includes(`--${name}`) };
}

const words = ["tape", "echo", "drive", "plate", "verb", "shimmer", "comp", "glue", "chorus", "phase", "grain", "crush"];

export function catalogue(count) {
  return Array.from({ length: count }, (_, i) => {
    const slug = `${words[i % words.length]}-${words[(i * 7) % words.length]}-${i}`;
    return {
      productId: `prod-${i}`,
      slug,
      name: slug.split("-").map((p) => p[0].toUpperCase() + p.slice(1)).join(" "),
      description: `A ${words[(i * 3) % words.length]} processor, number ${i}.`,
      platforms: { macos_arm64: { version: `1.${i % 10}.0`, releaseNotes: "Fixes.\nFaster." } },
    };
  });
}

export function installedRecords(plugins, count) {
  return plugins.slice(0, count).map((p, i) => ({
    plugin_slug: p.slug,
    version: i % 3 === 0 ? "1.0.0" : p.platforms.macos_arm64.version,
    installed_at: "2025-01-01T00:00:00.000Z",
    install_paths: [],
    package_path: "",
  }));
}

/**
 * The fixed search script: every step is one keystroke (a letter typed or one taken back),
 * so each text differs from the one before by a single character.
 */
export function keystrokeScript(count = 200) {
  const queries = ["tape echo", "verb", "glue comp", "grain 4", "shimmer", "crush 12", "chorus phase", "drive 7"];
  const texts = [];
  for (let q = 0; texts.length < count; q = (q + 1) % queries.length) {
    const query = queries[q];
    for (let i = 1; i <= query.length && texts.length < count; i++) texts.push(query.slice(0, i));
    for (let i = query.length - 1; i >= 0 && texts.length < count; i--) texts.push(query.slice(0, i));
  }
  return texts;
}

const user = { id: "bench", email: "bench@example.com", name: "Bench" };

// cors: the packaged page (app://main) calls the API from another origin.
export function startServer({ plugins, installed, distOf = () => "", port = 0, cors = false, signedIn = false }) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff", ".svg": "image/svg+xml" };
  const config = `<script>window.__kaBenchConfig=${JSON.stringify({ installed, signedIn })}</script><script src="./fake-core.js"></script>`;
  const corsHeaders = cors
    ? { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "authorization, content-type", "Access-Control-Allow-Methods": "GET, POST, OPTIONS" }
    : {};
  const api = (req, res) => {
    const send = (status, value) => {
      res.writeHead(status, { "Content-Type": "application/json", ...corsHeaders });
      res.end(JSON.stringify(value));
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, corsHeaders);
      return res.end();
    }
    const path = new URL(req.url, "http://x").pathname;
    if (path === "/api/auth/login" || path === "/api/auth/refresh") return send(200, { accessToken: "bench-a", refreshToken: "bench-refresh", expiresIn: 3600, user });
    if (path === "/api/plugins/versions") return send(200, { plugins });
    if (path === "/api/support") return send(200, { tickets: [] });
    if (path === "/api/downloads/history") return send(200, { versions: [] });
    if (path.startsWith("/api/manager/")) return send(404, { error: "no release" });
    return send(404, { error: "not here" });
  };
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (path.startsWith("/api/")) {
      req.resume();
      req.on("end", () => api(req, res));
      return;
    }
    if (path === "/fake-core.js") {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      return res.end(readFileSync(join(here, "fake-core.js")));
    }
    const dist = distOf();
    const file = join(dist, path === "/" ? "index.html" : path);
    if (dist === "" || !file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404);
      return res.end();
    }
    let content = readFileSync(file);
    // The bench config goes in as a file-less script; the page's own policy would refuse it.
    if (file.endsWith("index.html")) content = content.toString().replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, "").replace("<head>", `<head>${config}`);
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    res.end(content);
  });
  return new Promise((ok, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", () => ok(server));
  });
}

// dir: another checkout's page, to compare against.
export function build(service, dir = uiDir) {
  const out = mkdtempSync(join(tmpdir(), "ka-ui-bench-"));
  execFileSync("npx", ["vite", "build", "--outDir", out, "--emptyOutDir", "--logLevel", "error"], {
    cwd: resolve(dir),
    stdio: "inherit",
    env: { ...process.env, KA_SERVICE_BASE_URL: service, KA_WEBSITE_BASE_URL: service },
  });
  return out;
}

export function scriptSize(dist) {
  const assets = join(dist, "assets");
  let raw = 0;
  let gzip = 0;
  for (const name of readdirSync(assets).filter((n) => n.endsWith(".js"))) {
    const bytes = readFileSync(join(assets, name));
    raw += bytes.length;
    gzip += gzipSync(bytes, { level: 9 }).length;
  }
  const fonts = readdirSync(assets).filter((n) => /\.woff2?$/.test(n));
  return { raw, gzip, woff: fonts.filter((n) => n.endsWith(".woff")).length, woff2: fonts.filter((n) => n.endsWith(".woff2")).length };
}

export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

export const summary = (values) =>
  `p50 ${percentile(values, 50).toFixed(1)} ms, p95 ${percentile(values, 95).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms`;

// The functions below run inside the page: they are sent as source text, so they use nothing
// from this module.

export async function readFirstRender() {
  const at = await window.__kaFirstRender;
  const entry = performance.getEntriesByType("resource").find((e) => e.name.includes("/api/plugins/versions"));
  const arrived = entry && entry.responseEnd > 0 ? entry.responseEnd : window.__kaCatalogueAt;
  return { arrived, dom: at.dom - arrived, painted: at.painted - arrived };
}

/**
 * Types the script into the search box, one keystroke a frame apart, and times each from the
 * input event to two animation frames later (the frame that shows it has been painted) and
 * to the end of the work (a task queued from the first frame runs after its rendering).
 */
export async function typeScript(texts) {
  const input = document.querySelector('input[type="search"]');
  if (!input) return null;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  const painted = [];
  const work = [];
  const layout = [];
  for (const text of texts) {
    await new Promise((r) => setTimeout(r, 30));
    const start = performance.now();
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    const rendered = new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0)));
    // Preact renders on a microtask; then style and layout are forced.
    await Promise.resolve();
    await Promise.resolve();
    void document.body.offsetHeight;
    layout.push(performance.now() - start);
    await frame();
    const end = await frame();
    painted.push(end - start);
    work.push((await rendered) - start);
  }
  input.value = "";
  input.dispatchEvent(new Event("input", { bubbles: true }));
  return { painted, work, layout };
}

/** The idle floor of the same measurement: two frames after a keystroke that changes nothing. */
export async function idleFrames(count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    await new Promise((r) => setTimeout(r, 30));
    const start = performance.now();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
    out.push(performance.now() - start);
  }
  return out;
}

/** Scrolls the list down by a step every frame and back up; gives the time between frames. */
export async function scrollFrames(step, frames) {
  const scroller = document.querySelector(".ka-content");
  if (!scroller) return null;
  scroller.scrollTop = 0;
  await new Promise((r) => setTimeout(r, 200));
  const intervals = [];
  let last = await new Promise((r) => requestAnimationFrame(r));
  for (let i = 0; i < frames; i++) {
    scroller.scrollTop += i < frames / 2 ? step : -step;
    const now = await new Promise((r) => requestAnimationFrame(r));
    intervals.push(now - last);
    last = now;
  }
  return { intervals, height: scroller.scrollHeight, cards: document.querySelectorAll("[data-slug]").length };
}

/** Waits for the sign-in form, arms the first-render probe, signs in. */
export async function signIn(want) {
  const wait = async (check) => {
    for (let i = 0; i < 600 && !check(); i++) await new Promise((r) => setTimeout(r, 50));
    return check();
  };
  if (!(await wait(() => document.querySelector("#ka-email")))) return "no sign-in form";
  window.__kaFirstRender = new Promise((done) => {
    const observer = new MutationObserver(() => {
      if (document.querySelectorAll("[data-slug]").length < want) return;
      observer.disconnect();
      const at = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => done({ dom: at, painted: performance.now() })));
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
  window.__kaCatalogueAt = 0;
  const original = window.fetch;
  window.fetch = async (...a) => {
    const response = await original(...a);
    if (String(a[0]).includes("/api/plugins/versions")) window.__kaCatalogueAt = performance.now();
    return response;
  };
  const fill = (selector, value) => {
    const input = document.querySelector(selector);
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  fill("#ka-email", "bench@example.com");
  fill('input[type="password"]', "bench-password");
  await new Promise((r) => setTimeout(r, 50));
  document.querySelector('button[type="submit"]').click();
  return "";
}

/** Adds a style sheet, to see what a rule costs. */
export function addStyle(css) {
  const sheet = document.createElement("style");
  sheet.textContent = css;
  document.head.appendChild(sheet);
}

/** Opens a view from the sidebar and waits until its cards show. */
export async function openView(label) {
  const button = [...document.querySelectorAll(".ka-nav-item")].find((b) => b.textContent.includes(label));
  if (!button) return false;
  button.click();
  for (let i = 0; i < 200; i++) {
    await new Promise((r) => setTimeout(r, 50));
    if (button.getAttribute("aria-current") === "page" && document.querySelector("[data-slug]")) break;
  }
  await new Promise((r) => setTimeout(r, 300));
  return true;
}

/**
 * One run in a fresh page: sign in, first render, then the keystroke script and the scroll in
 * each list. exec(fn, ...args) runs a function of this module inside the page and gives back
 * its result.
 */
export async function benchRun(exec, { texts, want = 6, style = "" }) {
  if (style) await exec(addStyle, style);
  const problem = await exec(signIn, want);
  if (problem) throw new Error(problem);
  const firstRender = await exec(readFirstRender);
  const views = {};
  for (const label of ["Browse All", "My Plugins"]) {
    if (!(await exec(openView, label))) throw new Error(`no view ${label}`);
    const keys = await exec(typeScript, texts);
    if (!keys) throw new Error(`no search box in ${label}`);
    const scroll = await exec(scrollFrames, 120, 240);
    views[label] = { ...keys, scroll };
  }
  const idle = await exec(idleFrames, 60);
  return { firstRender, views, idle };
}

export function report(runs, products, installed) {
  console.log(`products: ${products}, installed: ${installed}, runs: ${runs.length}`);
  const first = runs.map((r) => r.firstRender);
  console.log(
    `first render after the catalogue arrived: cards in the page ${first.map((f) => f.dom.toFixed(0)).join(", ")} ms; painted ${first.map((f) => f.painted.toFixed(0)).join(", ")} ms (target painted at most 100 ms)`,
  );
  console.log(`idle floor (two frames, nothing changed): ${summary(runs.flatMap((r) => r.idle))}`);
  for (const label of Object.keys(runs[0].views)) {
    const all = (key) => runs.flatMap((r) => r.views[label][key]);
    const count = all("painted").length;
    console.log(`${label}, ${count} keystrokes: to the painted frame ${summary(all("painted"))} (target p95 at most 8, max at most 16)`);
    console.log(`${label}, ${count} keystrokes: script, style and layout ${summary(all("layout"))}; to the end of rendering ${summary(all("work"))}`);
    const scroll = runs.map((r) => r.views[label].scroll);
    const intervals = scroll.flatMap((s) => s.intervals);
    const long = intervals.filter((t) => t > 17.5).length;
    console.log(
      `${label}, scroll 120 px a frame: frame interval ${summary(intervals)}, ${long} of ${intervals.length} frames over 17.5 ms (${scroll[0].cards} cards in the page, list ${scroll[0].height} px)`,
    );
  }
}
