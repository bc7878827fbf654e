import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, test } from 'node:test';
import { homeEnv, makeHome, managerBinary, waitFor } from '../lib/harness.mjs';
import { clickTray, requestClose, trayMenu, windowState } from '../lib/desktop.mjs';

const running = [];
after(() => running.forEach((child) => child.exitCode === null && child.kill('SIGKILL')));

function launch(args, env) {
  const child = spawn(managerBinary, args, { env, stdio: 'ignore' });
  running.push(child);
  child.exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  return child;
}

test('closing hides the window and keeps running; a second launch shows it; Quit ends with 0', async () => {
  const env = homeEnv(makeHome());
  const manager = launch([], env);
  await waitFor(() => windowState() === 'shown', 30000, 'window shown');

  requestClose();
  await waitFor(() => windowState() === 'hidden', 10000, 'window hidden');
  assert.equal(manager.exitCode, null, 'still running');

  const second = launch(['--anything'], env);
  assert.equal(await second.exited, 0);
  await waitFor(() => windowState() === 'shown', 10000, 'window shown again');

  await waitFor(() => trayMenu(), 10000, 'tray menu');
  clickTray('Quit');
  assert.equal(await manager.exited, 0);
});

test('a start with --background shows no window but the tray, and Open shows the window', async () => {
  const manager = launch(['--background'], homeEnv(makeHome()));
  const menu = await waitFor(() => trayMenu(), 30000, 'tray menu');
  assert.ok(menu.layout.indexOf("'Open Kestrune Audio Manager'") < menu.layout.indexOf("'Quit'"));
  assert.notEqual(windowState(), 'shown');
  clickTray('Open Kestrune Audio Manager');
  await waitFor(() => windowState() === 'shown', 10000, 'window shown');
  clickTray('Quit');
  assert.equal(await manager.exited, 0);
});

test('a manager that replaces a running one after a self-update waits for it to end, then stays', async () => {
  const env = homeEnv(makeHome());
  const old = launch([], env);
  await waitFor(() => windowState() === 'shown', 30000, 'old window shown');
  await waitFor(() => trayMenu(), 10000, 'old tray menu');
  // What the self-update's open -n hands the new copy.
  const replacement = launch([], { ...env, KA_REPLACES_PID: String(old.pid) });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(replacement.exitCode, null, 'the new copy waits instead of handing itself over');
  clickTray('Quit');
  assert.equal(await old.exited, 0);
  await waitFor(() => windowState() === 'shown', 30000, 'new window shown');
  assert.equal(replacement.exitCode, null, 'the new copy keeps running');
  await waitFor(() => trayMenu(), 10000, 'new tray menu');
  clickTray('Quit');
  assert.equal(await replacement.exited, 0);
});
