// Front-end benchmarks in headless Chromium: the built page's script size, then per run the
// first render after sign-in, the search script and scrolling in both lists (page.mjs).
//   node bench/ui/run.mjs [--products N] [--installed N] [--runs N] [--ui DIR] [--screenshot FILE] [--serve]
// --ui builds the page of another checkout's ui folder (to compare against).
// --serve keeps the page, its fake core and a stand-in API running for a look in a browser;
// --signed-out starts it at the sign-in screen (any e-mail and password sign in).
//   node bench/ui/run.mjs --service URL --email E --password P [--screenshot FILE]
// instead checks the page against a running service: sign in through the form, the library
// shows, the offline notice once the service is gone, sign out returns to the sign-in screen.
import { execFileSync, spawnSync } from "node:child_process";
import { rmSync } from "node:fs";
import { benchRun, build, catalogue, installedRecords, keystrokeScript, options, report, scriptSize, startServer } from "./page.mjs";

const { option, flag } = options(process.argv.slice(2));
const products = Number(option("products", "1000"));
const installedCount = Number(option("installed", "200"));
const runs = Number(option("runs", "3"));
const screenshot = option("screenshot", "");
const serveOnly = flag("serve");
const serviceUrl = option("service", "");
const signedOut = flag("signed-out") || serviceUrl !== "";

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

const plugins = catalogue(products);
const installed = installedRecords(plugins, installedCount);

async function measure(chromium, url) {
  const { chromium: launcher } = await import("playwright-core");
  const results = [];
  for (let run = 0; run < runs; run++) {
    const browser = await launcher.launch({
      executablePath: chromium,
      headless: true,
      args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    try {
      const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
      await page.goto(url);
      const exec = (fn, ...fnArgs) => page.evaluate(`(${fn.toString()})(...${JSON.stringify(fnArgs)})`);
      results.push(await benchRun(exec, { texts: keystrokeScript(200) }));
      if (screenshot && run === 0) await page.screenshot({ path: screenshot });
    } finally {
      await browser.close();
    }
  }
  return results;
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
const server = await startServer({ plugins, installed, distOf: () => dist, port: Number(option("port", "0")), signedIn: serveOnly && !signedOut });
const port = server.address().port;
dist = build(serviceUrl || `http://127.0.0.1:${port}`, option("ui", undefined));
try {
  const size = scriptSize(dist);
  console.log(`script: ${size.raw} bytes, ${size.gzip} bytes gzip (target at most 61440); font files: ${size.woff2} woff2, ${size.woff} woff`);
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
  const results = await measure(chromium, url);
  server.close();
  report(results, products, installedCount);
  console.log(`engine: ${execFileSync(chromium, ["--version"], { encoding: "utf8" }).trim()}`);
} finally {
  rmSync(dist, { recursive: true, force: true });
}
