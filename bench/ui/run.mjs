// Front-end benchmarks: the built page's script size, and in headless Chromium the signed-in
// frame's first render with many catalogue products and the re-filter of one search keystroke.
//   node bench/ui/run.mjs [--products N] [--installed N] [--rounds N] [--screenshot FILE] [--serve]
// --serve keeps the page, its fake core and a stand-in API running for a look in a browser;
// --signed-out starts it at the sign-in screen (any e-mail and password sign in).
//   node bench/ui/run.mjs --service URL --email E --password P [--screenshot FILE]
// instead checks the page against a running service: sign in through the form, the library
// shows, the offline notice once the service is gone, sign out returns to the sign-in screen.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const here = new URL(".", import.meta.url).pathname;
const uiDir = resolve(here, "../../ui");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const products = Number(option("products", "1000"));
const installedCount = Number(option("installed", "200"));
const rounds = Number(option("rounds", "20"));
const screenshot = option("screenshot", "");
const serveOnly = args.includes("--serve");
const serviceUrl = option("service", "");
const signedOut = args.includes("--signed-out") || serviceUrl !== "";

function findChromium() {
  for (const name of [process.env.CHROMIUM, "chromium", "chromium-browser", "google-chrome"]) {
    if (!name) continue;
    const found = spawnSync("sh", ["-c", `command -v "${name}"`], { encoding: "utf8" }).stdout.trim();
    if (found) return found;
  }
  return "";
}

function ensureChromium() {
  let path = findChromium();
  if (path) return path;
  if (process.getuid?.() !== 0) throw new Error("chromium not found: install the Debian package chromium, or set CHROMIUM");
  console.log("bench: installing chromium");
  execFileSync("apt-get", ["update", "-qq"], { stdio: "inherit" });
  execFileSync("apt-get", ["install", "-y", "-qq", "--no-install-recommends", "chromium"], {
    stdio: "inherit",
    env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" },
  });
  path = findChromium();
  if (!path) throw new Error("chromium did not install");
  return path;
}

function catalogue(count) {
  const words = ["tape", "echo", "drive", "plate", "verb", "shimmer", "comp", "glue", "chorus", "phase", "grain", "crush"];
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

const plugins = catalogue(products);
const installed = plugins.slice(0, installedCount).map((p, i) => ({
  plugin_slug: p.slug,
  version: i % 3 === 0 ? "1.0.0" : p.platforms.macos_arm64.version,
  installed_at: "2025-01-01T00:00:00.000Z",
  install_paths: [],
  package_path: "",
}));
const user = { id: "bench", email: "bench@example.com" };

function api(req, res, body) {
  const send = (status, value) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(value));
  };
  const path = new URL(req.url, "http://x").pathname;
  if (path === "/api/auth/login" || path === "/api/auth/refresh") return send(200, { accessToken: "bench-a", refreshToken: "bench-refresh", user });
  if (path === "/api/plugins/versions") return send(200, { plugins });
  if (path === "/api/support") return send(200, { tickets: [] });
  if (path === "/api/downloads/history") return send(200, { versions: [] });
  return send(404, { error: "not here" });
}

function startServer(distOf, port) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff", ".svg": "image/svg+xml" };
  const config = `<script>window.__kaBenchConfig=${JSON.stringify({ installed, signedIn: !signedOut })}</script><script src="./fake-core.js"></script>`;
  const server = createServer((req, res) => {
    const dist = distOf();
    const path = new URL(req.url, "http://x").pathname;
    if (path.startsWith("/api/")) {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => api(req, res, body));
      return;
    }
    if (path === "/fake-core.js") {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      return res.end(readFileSync(join(here, "fake-core.js")));
    }
    const file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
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

function build(port, service = `http://127.0.0.1:${port}`) {
  const out = mkdtempSync(join(tmpdir(), "ka-ui-bench-"));
  execFileSync("npx", ["vite", "build", "--outDir", out, "--emptyOutDir", "--logLevel", "error"], {
    cwd: uiDir,
    stdio: "inherit",
    env: { ...process.env, KA_SERVICE_BASE_URL: service, KA_WEBSITE_BASE_URL: service },
  });
  return out;
}

function scriptSize(dist) {
  const assets = join(dist, "assets");
  let raw = 0;
  let gzip = 0;
  for (const name of readdirSync(assets).filter((n) => n.endsWith(".js"))) {
    const bytes = readFileSync(join(assets, name));
    raw += bytes.length;
    gzip += gzipSync(bytes, { level: 9 }).length;
  }
  return { raw, gzip };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function measure(chromium, url) {
  const { chromium: launcher } = await import("playwright-core");
  const browser = await launcher.launch({
    executablePath: chromium,
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    // Counts rows as they appear, so the first render time is the page's own clock.
    await page.addInitScript((want) => {
      window.__kaFirstRender = new Promise((done) => {
        const check = () => {
          const rows = document.querySelectorAll("[data-slug]").length;
          if (rows >= want) {
            observer.disconnect();
            done(performance.now());
          }
        };
        const observer = new MutationObserver(check);
        document.addEventListener("DOMContentLoaded", () => observer.observe(document.body, { childList: true, subtree: true }));
      });
      window.__kaCatalogueAt = 0;
      const original = window.fetch;
      window.fetch = async (...a) => {
        const response = await original(...a);
        if (String(a[0]).includes("/api/plugins/versions")) window.__kaCatalogueAt = performance.now();
        return response;
      };
    }, Math.min(products, 20));
    await page.goto(url);
    const firstRender = await page.evaluate(async () => {
      const at = await window.__kaFirstRender;
      return { at, sinceCatalogue: at - window.__kaCatalogueAt };
    });
    if (screenshot) await page.screenshot({ path: screenshot });
    const keystrokes = await page.evaluate(async (count) => {
      const input = document.querySelector('input[type="search"]');
      if (!input) return null;
      const layout = [];
      const frame = [];
      const texts = ["e", "ec", "ech", "echo", "ech", "ec", "e", ""];
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        input.value = texts[i % texts.length];
        input.dispatchEvent(new Event("input", { bubbles: true }));
        // Preact renders on a microtask; then style and layout are forced.
        await Promise.resolve();
        await Promise.resolve();
        void document.body.offsetHeight;
        layout.push(performance.now() - start);
        // To the next frame, paint included; the wait after it keeps keystrokes apart.
        await new Promise((r) => requestAnimationFrame(() => r()));
        frame.push(performance.now() - start);
        await new Promise((r) => setTimeout(r, 20));
      }
      return { layout, frame };
    }, rounds);
    return { firstRender, keystrokes };
  } finally {
    await browser.close();
  }
}

async function checkService(chromium, url) {
  const { chromium: launcher } = await import("playwright-core");
  const browser = await launcher.launch({ executablePath: chromium, headless: true, args: ["--disable-gpu", "--disable-background-networking"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const requests = [];
    page.on("request", (request) => requests.push(request.url()));
    await page.goto(url);
    await page.fill("#ka-email", option("email", ""));
    await page.fill("#ka-password", option("password", ""));
    await page.click("button[type=submit]");
    await page.waitForSelector("[data-slug]", { timeout: 15000 });
    const rows = await page.locator("[data-slug]").count();
    const subtitle = await page.locator(".ka-subtitle").textContent();
    console.log(`signed in: ${rows} rows shown, "${subtitle}"`);
    if (screenshot) await page.screenshot({ path: screenshot });
    // The service goes away: Refresh falls back to the cached library.
    const service = new URL(serviceUrl).origin;
    await page.route(`${service}/**`, (route) => route.abort("connectionrefused"));
    await page.click("text=Refresh");
    await page.waitForSelector("text=You're offline", { timeout: 15000 });
    console.log(`service gone: ${await page.locator("text=You're offline").textContent()}`);
    await page.unroute(`${service}/**`);
    await page.click("text=Sign out");
    await page.waitForSelector("form");
    console.log("signed out: sign-in screen shown");
    const origins = [...new Set(requests.map((u) => new URL(u).origin))];
    console.log(`origins requested: ${origins.join(", ")}`);
  } finally {
    await browser.close();
  }
}

// Listen first: the page is built with the service address, which is this server.
let dist = "";
const server = await startServer(() => dist, Number(option("port", "0")));
const port = server.address().port;
dist = build(port, serviceUrl || undefined);
try {
  const size = scriptSize(dist);
  console.log(`script: ${size.raw} bytes, ${size.gzip} bytes gzip (target at most 61440)`);
  const url = `http://127.0.0.1:${port}/index.html`;
  if (serveOnly) {
    console.log(`serving ${url} (Ctrl-C ends)`);
    await new Promise(() => undefined);
  }
  const chromium = ensureChromium();
  if (serviceUrl) {
    await checkService(chromium, url);
    server.close();
    process.exit(0);
  }
  const result = await measure(chromium, url);
  server.close();
  console.log(`products: ${products}, installed: ${installedCount}`);
  console.log(`first render: ${result.firstRender.at.toFixed(1)} ms after navigation start, ${result.firstRender.sinceCatalogue.toFixed(1)} ms after the catalogue arrived`);
  if (result.keystrokes) {
    const { layout, frame } = result.keystrokes;
    console.log(`keystroke re-filter to layout: median ${median(layout).toFixed(2)} ms, max ${Math.max(...layout).toFixed(2)} ms over ${rounds} (target under 16 ms)`);
    if (args.includes("--verbose")) console.log(`keystrokes: ${layout.map((t) => t.toFixed(1)).join(" ")}`);
    console.log(`keystroke to next frame: median ${median(frame).toFixed(2)} ms, max ${Math.max(...frame).toFixed(2)} ms`);
  } else {
    console.log("keystroke re-filter: no search box found");
  }
} finally {
  rmSync(dist, { recursive: true, force: true });
}
