import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { build, root, startManager, startService, tempDir, waitFor, waitForText } from '../lib/harness.mjs';
import { privateRoot } from '../lib/private_root.mjs';
import { signIn } from '../lib/ui.mjs';

const bundleName = 'Kestrune Audio Download Manager.app';
let service;
let manager;
let newInstance;
before(async () => {
  const image = path.join(tempDir('ka-e2e-image-'), 'KestruneAudioManager-0.5.0.dmg');
  execFileSync(path.join(root, 'tools', 'make-dmg'), [image, path.join(build, bundleName)]);
  service = await startService({ args: ['--manager-version', '0.5.0', '--manager-image', image] });
});
after(async () => {
  await manager?.quit();
  if (newInstance) {
    try { process.kill(newInstance, 'SIGTERM'); } catch { /* already gone */ }
  }
  await service?.stop();
});

function managerProcesses() {
  const out = execFileSync('ps', ['-A', '-o', 'pid=,args='], { encoding: 'utf8' });
  return out.split('\n').filter((line) => line.includes(`/Applications/${bundleName}/Contents/MacOS/kestrune-manager`))
    .map((line) => Number(line.trim().split(/\s+/)[0]));
}

test('a newer manager installs itself from the image, the new copy starts and the old one ends', async () => {
  const isolated = privateRoot();
  manager = await startManager({ wrap: isolated.wrap });
  const { driver, home } = manager;
  await signIn(driver);
  await waitForText(driver, 'Updating Download Manager', 30000).catch(() => { /* the install may outrun the look */ });

  // The new bundle stands at the install location of the private root.
  const installed = path.join(isolated.upper, 'Applications', bundleName);
  await waitFor(() => fs.existsSync(path.join(installed, 'Contents', 'MacOS', 'kestrune-manager')), 60000, 'new bundle installed');
  newInstance = (await waitFor(() => managerProcesses()[0], 30000, 'new instance running'));

  const log = path.join(home, 'Library', 'Logs', 'com.kestruneaudio.manager', 'manager.log');
  await waitFor(() => fs.readFileSync(log, 'utf8').split('manager starting | version=0.4.3').length >= 3, 30000, 'second start line');
  const text = fs.readFileSync(log, 'utf8');
  for (const line of ['install_manager_update: start url=', 'install_manager_update: downloaded ', '[ui] runAutoInstall: start version=0.5.0']) {
    assert.ok(text.includes(line), `log has ${line}`);
  }
  // The old instance ended by itself; only the new one runs.
  await waitFor(async () => {
    try { await driver.getTitle(); return false; } catch { return true; }
  }, 30000, 'old instance gone');
  assert.equal(managerProcesses().length, 1);
});
