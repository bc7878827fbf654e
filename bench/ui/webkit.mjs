// The page benchmark in WebKitGTK, the product's engine, driven through WebKitWebDriver.
//   bash bench/ui/webkit.sh [--view window|bare] [--build DIR] [--products N] [--installed N] [--runs N]
// --view window (the default) measures the real manager window of DIR (default build/): its
// embedded page against a stand-in API on the port the manager is built for, and its own core
// with the installed records in a temporary HOME. --view bare loads the freshly built page with
// a fake core into WebKitGTK's MiniBrowser. webkit.sh gives it a private X display and bus.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder } from "selenium-webdriver";
import { benchRun, build, catalogue, here, installedRecords, keystrokeScript, options, report, scriptSize, startServer } from "./page.mjs";

const { option } = options(process.argv.slice(2));
const view = option("view", "window");
const buildDir = resolve(option("build", resolve(here, "../../build")));
const products = Number(option("products", "1000"));
const installedCount = Number(option("installed", "200"));
const runs = Number(option("runs", "3"));
const servicePort = Number(option("service-port", "47820"));
const style = option("style", "");
const miniBrowser = option("minibrowser", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser");

const plugins = catalogue(products);
const installed = installedRecords(plugins, installedCount);

function freePort() {
  return new Promise((ok, fail) => {
    const server = net.createServer();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

async function waitForPort(port) {
  for (let i = 0; i < 150; i++) {
    const open = await new Promise((ok) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => (socket.destroy(), ok(true)));
      socket.once("error", () => ok(false));
    });
    if (open) return;
    await sleep(100);
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "ka-ui-bench-home-"));
  for (const sub of [".config", ".local/share", ".cache"]) mkdirSync(join(home, sub), { recursive: true });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    NO_AT_BRIDGE: "1",
  };
  return { home, env };
}

// The core writes the installed records where it reads them, whichever folders it uses.
function seedInstalled(env) {
  for (const record of installed) {
    execFileSync(join(buildDir, "kestrune-cli"), ["invoke", "upsert_installed_plugin", JSON.stringify({ entry: record })], { env, stdio: "ignore" });
  }
}

async function session(capabilities, env) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore", detached: true });
  await waitForPort(port);
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 300000 });
  await driver.manage().window().setRect({ width: 1100, height: 700 }).catch(() => undefined);
  const exec = async (fn, ...fnArgs) => {
    const result = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve((${fn.toString()})(...Array.from(arguments).slice(0, -1))).then(done, (e) => done({ __error: String(e) }));`,
      ...fnArgs,
    );
    if (result && result.__error) throw new Error(result.__error);
    return result;
  };
  const quit = async () => {
    await Promise.race([driver.quit().catch(() => undefined), sleep(15000)]);
    try {
      process.kill(-driverProcess.pid, "SIGKILL");
    } catch {
      // already gone
    }
  };
  return { driver, exec, quit };
}

const texts = keystrokeScript(Number(option("keys", "200")));
const results = [];
let server;
let dist = "";
try {
  if (view === "window") {
    server = await startServer({ plugins, installed, port: servicePort, cors: true });
    console.log(`webkit: the manager window of ${buildDir} against a stand-in API on port ${servicePort}`);
  } else {
    server = await startServer({ plugins, installed, distOf: () => dist });
    const base = `http://127.0.0.1:${server.address().port}`;
    dist = build(base);
    const size = scriptSize(dist);
    console.log(`script: ${size.raw} bytes, ${size.gzip} bytes gzip (target at most 61440); font files: ${size.woff2} woff2, ${size.woff} woff`);
    console.log(`webkit: the built page with a fake core in MiniBrowser`);
  }
  for (let run = 0; run < runs; run++) {
    const { home, env } = makeHome();
    let current;
    try {
      if (view === "window") {
        seedInstalled(env);
        current = await session(
          {
            browserName: "kestrune-manager",
            "webkitgtk:browserOptions": { binary: join(buildDir, "kestrune-manager"), args: ["--automation"] },
          },
          env,
        );
      } else {
        current = await session({ browserName: "MiniBrowser", "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] } }, env);
        await current.driver.get(`http://127.0.0.1:${server.address().port}/index.html`);
      }
      results.push(await benchRun(current.exec, { texts, style }));
    } finally {
      await current?.quit();
      rmSync(home, { recursive: true, force: true });
    }
  }
  report(results, products, installedCount);
  const engine = execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
  console.log(`engine: WebKitGTK ${engine}`);
} finally {
  server?.close();
  if (dist) rmSync(dist, { recursive: true, force: true });
}
process.exit(0);
