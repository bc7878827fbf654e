// Memory after first paint: the real manager, driven through WebKitWebDriver as the end-to-end
// scenarios drive it, signed in to the stand-in service. First idle with its periodic checks
// compressed (the page opened with ?period-divisor=N), then sign-in/sign-out cycles.
// Run through growth.sh, which gives it a display, a session bus and the e2e lock.
//   node growth.mjs [--divisor 600] [--idle-seconds 360] [--cycles 50]
import fs from 'node:fs';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { click, makeHome, managerBinary, startManager, startService, waitForText } from '../../e2e/lib/harness.mjs';
import { signIn } from '../../e2e/lib/ui.mjs';

const { values: options } = parseArgs({
  options: {
    divisor: { type: 'string', default: '600' },
    'idle-seconds': { type: 'string', default: '360' },
    cycles: { type: 'string', default: '50' },
  },
});
const divisor = Number(options.divisor);
const idleSeconds = Number(options['idle-seconds']);
const cycles = Number(options.cycles);
const limitMiB = 2;

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

function parentOf(pid) {
  const stat = readText(`/proc/${pid}/stat`);
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

function allPids() {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

// The manager the driver started for this HOME.
function managerPid(home) {
  for (const pid of allPids()) {
    const argv0 = readText(`/proc/${pid}/cmdline`).split('\0')[0];
    if (argv0 !== managerBinary) continue;
    if (readText(`/proc/${pid}/environ`).split('\0').includes(`HOME=${home}`)) return pid;
  }
  throw new Error('the manager process was not found');
}

function tree(root) {
  const children = new Map();
  for (const pid of allPids()) {
    const parent = parentOf(pid);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(pid);
  }
  const found = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    found.push(pid);
    todo.push(...(children.get(pid) || []));
  }
  return found;
}

// PSS of the manager and every process it started, and the part of it that is not file-backed
// (heaps, JavaScript, buffers). Library pages count less the more processes on the machine map
// them, so only the second is steady enough to show growth on a shared machine.
function memory(root) {
  let pss = 0;
  let file = 0;
  for (const pid of tree(root)) {
    for (const line of readText(`/proc/${pid}/smaps_rollup`).split('\n')) {
      const [key, value] = line.split(/:\s+/);
      if (key === 'Pss') pss += parseInt(value, 10);
      if (key === 'Pss_File') file += parseInt(value, 10);
    }
  }
  return { pss: pss / 1024, own: (pss - file) / 1024 };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The service logs one line per request: "TIME METHOD PATH STATUS MS".
function requestCounts(service) {
  const counts = {};
  for (const line of service.output.join('').split('\n')) {
    const match = line.match(/ (GET|POST) (\/api\/\S+) /);
    if (match) counts[match[2]] = (counts[match[2]] || 0) + 1;
  }
  return counts;
}

function requestsSince(before, after) {
  return Object.entries(after)
    .map(([route, n]) => [route, n - (before[route] || 0)])
    .filter(([, n]) => n > 0)
    .map(([route, n]) => `${route} ${n}`)
    .join(', ');
}

async function signOut(driver) {
  await click(driver, 'Sign out');
  // A plain locator: selenium-webdriver itself lives in e2e's packages.
  await driver.wait(async () => (await driver.findElements({ css: 'input[type="email"]' })).length > 0, 30000, 'no sign-in form after sign-out');
}

// Growth over a series of samples: the median of its last quarter against the median of its
// first, so the sawtooth of garbage collection does not decide it.
function report(name, samples, extra) {
  const quarter = Math.max(1, Math.floor(samples.length / 4));
  const first = samples.slice(0, quarter);
  const last = samples.slice(-quarter);
  const delta = (key) => median(last.map((s) => s[key])) - median(first.map((s) => s[key]));
  const own = delta('own');
  const pss = delta('pss');
  const sign = (v) => `${v >= 0 ? '+' : ''}${v.toFixed(1)}`;
  console.log(`${name.padEnd(34)} own ${sign(own)} MiB (from ${median(first.map((s) => s.own)).toFixed(1)}), ` +
    `PSS ${sign(pss)} MiB (from ${median(first.map((s) => s.pss)).toFixed(1)})  ` +
    `${own <= limitMiB ? 'ok' : 'OVER'} (<= ${limitMiB} MiB)${extra ? `  ${extra}` : ''}`);
}

const service = await startService();
const home = makeHome();
const manager = await startManager({ home });
const { driver } = manager;
try {
  const root = managerPid(home);
  await driver.get(`app://main/index.html?period-divisor=${divisor}`);
  await waitForText(driver, 'Sign in', 30000);
  await signIn(driver);
  await waitForText(driver, 'in your library', 30000);
  // First paint, the first library load and its follow-up checks.
  await sleep(20000);
  const requestsBefore = requestCounts(service);
  const idle = [];
  const idleEnd = Date.now() + idleSeconds * 1000;
  while (Date.now() < idleEnd) {
    idle.push(memory(root));
    await sleep(5000);
  }
  const hours = (idleSeconds * divisor) / 3600;
  console.log(`bench/window growth: period divisor ${divisor}, ${idleSeconds} s idle (${hours.toFixed(1)} h of periodic checks), ${cycles} cycles, profile ${process.env.KESTRUNE_PROFILE || 'linux'}`);
  console.log(`idle, own MiB every 5 s: ${idle.map((s) => s.own.toFixed(1)).join(' ')}`);
  report(`idle ${hours.toFixed(1)} h compressed`, idle, `requests: ${requestsSince(requestsBefore, requestCounts(service))}`);

  if (cycles > 0) await cycleRun();
} finally {
  await manager.quit();
  await service.stop();
  fs.rmSync(home, { recursive: true, force: true });
}

async function cycleRun() {
  const root = managerPid(home);
  const samples = [];
  for (let i = 1; i <= cycles; i++) {
    await signOut(driver);
    await signIn(driver);
    await waitForText(driver, 'in your library', 30000);
    samples.push(memory(root));
  }
  // The first cycles still fill caches that stay (fonts, compiled code): they are not growth.
  const counted = samples.slice(Math.min(5, Math.floor(cycles / 4)));
  console.log(`cycles, own MiB after each: ${samples.map((s) => s.own.toFixed(1)).join(' ')}`);
  report(`sign-in/out cycles ${cycles - counted.length + 1}..${cycles}`, counted);
}
