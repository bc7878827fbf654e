// Starts the stand-in service and the real manager under WebKitWebDriver, each with its own
// temporary HOME, and gives the scenarios a few helpers that look at what a user sees.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { Builder, By, until } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..', '..');
export const build = process.env.KA_BUILD_DIR ? path.resolve(process.env.KA_BUILD_DIR) : path.join(root, 'build');
export const managerBinary = path.join(build, 'kestrune-manager');
export const serviceBinary = path.join(build, 'service', 'kestrune-service');
export const cliBinary = path.join(build, 'kestrune-cli');
export const servicePort = Number(process.env.KA_SERVICE_PORT || 47820);
export const screenshotDir = path.join(root, 'e2e', 'screenshots');

// Whatever a scenario starts ends with it, also when the scenario fails half-way.
const children = new Set();
const groupLeaders = new WeakSet();
process.on('exit', () => {
  for (const child of children) killTree(child);
});
// Drivers run in their own process group, so the manager they started goes with them.
function killTree(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(groupLeaders.has(child) ? -child.pid : child.pid, 'SIGKILL');
  } catch {
    child.kill('SIGKILL');
  }
}
function track(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, timeoutMs, child) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child && child.exitCode !== null) throw new Error(`process exited with ${child.exitCode} before listening`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await sleep(100);
  }
  throw new Error(`nothing listened on ${port} within ${timeoutMs} ms`);
}

function collect(child) {
  const lines = [];
  for (const stream of [child.stdout, child.stderr]) {
    stream?.setEncoding('utf8');
    stream?.on('data', (chunk) => lines.push(chunk));
  }
  return lines;
}

// The stand-in service on the port the manager is built for, with a fresh data folder.
export async function startService({ dataDir = tempDir('ka-e2e-service-'), args = [] } = {}) {
  if (await portOpen(servicePort)) throw new Error(`port ${servicePort} is taken: stop the other service first`);
  const child = track(spawn(serviceBinary, ['--port', String(servicePort), '--data', dataDir, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  }));
  const output = collect(child);
  await waitForPort(servicePort, 30000, child);
  return {
    dataDir,
    output,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
      await waitForPortClosed(servicePort);
    },
    admin(...adminArgs) {
      return execFileSync(serviceBinary, [...adminArgs, '--data', dataDir], { encoding: 'utf8' });
    },
  };
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function waitForPortClosed(port) {
  for (let i = 0; i < 100; i++) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => resolve(false));
    });
    if (!open) return;
    await sleep(50);
  }
}

export function makeHome() {
  const home = tempDir('ka-e2e-home-');
  for (const sub of ['.config', '.local/share', '.cache']) fs.mkdirSync(path.join(home, sub), { recursive: true });
  return home;
}

export function homeEnv(home, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    NO_AT_BRIDGE: '1',
    ...extra,
  };
}

// The real manager, started by WebKitWebDriver in automation mode.
// wrap, when given, turns the driver's command line into another one (e.g. a private root).
export async function startManager({ home = makeHome(), env = {}, args = [], wrap = (cmd) => cmd } = {}) {
  const port = await freePort();
  const [command, ...commandArgs] = wrap(['WebKitWebDriver', `--port=${port}`]);
  const driverProcess = track(spawn(command, commandArgs, {
    env: homeEnv(home, env),
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  }));
  groupLeaders.add(driverProcess);
  const output = collect(driverProcess);
  await waitForPort(port, 15000, driverProcess);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: 'kestrune-manager',
      'webkitgtk:browserOptions': { binary: managerBinary, args: ['--automation', ...args] },
    })
    .build();
  return {
    home,
    driver,
    output,
    async quit() {
      // A session that no longer answers must not hold the run: give it a while, then end it all.
      const ended = driver.quit().then(() => true, () => true);
      const inTime = await Promise.race([ended, sleep(15000).then(() => false)]);
      if (!inTime) killTree(driverProcess);
      else driverProcess.kill('SIGTERM');
      const exited = new Promise((resolve) => (driverProcess.exitCode !== null || driverProcess.signalCode !== null ? resolve() : driverProcess.once('exit', resolve)));
      if (!(await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]))) killTree(driverProcess);
    },
  };
}

export const xpathText = (text) => By.xpath(`//*[contains(normalize-space(.), ${JSON.stringify(text)}) and not(*[contains(normalize-space(.), ${JSON.stringify(text)})])]`);

export async function waitForText(driver, text, timeoutMs = 20000) {
  return driver.wait(until.elementLocated(xpathText(text)), timeoutMs, `text not shown: ${text}`);
}

export async function waitGone(driver, text, timeoutMs = 20000) {
  await driver.wait(async () => (await driver.findElements(xpathText(text))).length === 0, timeoutMs, `text still shown: ${text}`);
}

export async function button(driver, label, timeoutMs = 20000) {
  const locator = By.xpath(`//button[normalize-space(.)=${JSON.stringify(label)} or @aria-label=${JSON.stringify(label)}]`);
  return driver.wait(until.elementLocated(locator), timeoutMs, `no button: ${label}`);
}

export async function click(driver, label, timeoutMs = 20000) {
  const element = await button(driver, label, timeoutMs);
  await driver.wait(until.elementIsEnabled(element), timeoutMs, `button disabled: ${label}`);
  await element.click();
  return element;
}

export async function pageText(driver) {
  return driver.findElement(By.css('body')).getText();
}

// A picture for people to look at, not an assertion: a failure to take it is only reported.
export async function screenshot(driver, name) {
  try {
    fs.mkdirSync(screenshotDir, { recursive: true });
    // A frame after a DOM change shows the old picture until two animation frames have passed.
    await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    // Drawing without accelerated compositing, WebKit answers a screenshot only after its next
    // paint, and a still page paints nothing: keep an invisible repaint coming meanwhile.
    await driver.executeScript('window.__kaRepaint = setInterval(() => { const s = document.body.style; s.outline = s.outline ? "" : "1px solid transparent"; }, 50);');
    let png;
    try {
      png = await driver.takeScreenshot();
    } finally {
      await driver.executeScript('clearInterval(window.__kaRepaint); document.body.style.outline = "";');
    }
    fs.writeFileSync(path.join(screenshotDir, `${name}.png`), png, 'base64');
  } catch (error) {
    console.warn(`screenshot ${name} not taken: ${error.message}`);
  }
}

export async function waitFor(check, timeoutMs = 20000, what = 'condition') {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(150);
  }
  throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
}

export function dataDir(home) {
  return path.join(home, 'Library', 'Application Support', 'KestruneAudio', 'Manager');
}

export function readJson(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

// WebKit writes the page's local storage to disk a moment after the page sets it; a scenario
// that restarts the manager waits until the key is on disk first.
export async function waitForStoredKey(home, key, timeoutMs = 15000) {
  const folder = path.join(home, '.local', 'share', 'kestrune-manager', 'localstorage');
  const needles = [Buffer.from(key, 'utf16le'), Buffer.from(key, 'utf8')];
  await waitFor(() => {
    if (!fs.existsSync(folder)) return false;
    return fs.readdirSync(folder).some((name) => {
      const bytes = fs.readFileSync(path.join(folder, name));
      return needles.some((needle) => bytes.includes(needle));
    });
  }, timeoutMs, `local storage key ${key} on disk`);
}

// The usual scenario: a fresh service and a fresh manager for the file, both ended after it.
export function freshServiceAndManager({ service: serviceOptions, manager: managerOptions } = {}) {
  const context = {};
  before(async () => {
    context.service = await startService(serviceOptions);
    context.manager = await startManager(typeof managerOptions === 'function' ? managerOptions() : managerOptions);
  });
  after(async () => {
    await context.manager?.quit();
    await context.service?.stop();
  });
  return context;
}
