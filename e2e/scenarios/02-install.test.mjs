import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { dataDir, freshServiceAndManager, readJson, screenshot, waitFor, waitForText } from '../lib/harness.mjs';
import { installable } from '../lib/service_api.mjs';
import { cardButton, cardText, signInAndWait } from '../lib/ui.mjs';

const context = freshServiceAndManager();

test('installing one plug-in from its card puts its bundles in the plug-in folders and records it', async () => {
  const { driver, home } = context.manager;
  const [product] = await installable();
  const version = product.platforms.macos_arm64.version;
  await signInAndWait(driver);

  await (await cardButton(driver, product.name, 'Install')).click();
  await waitFor(async () => /Installing…|Downloading…|Requesting download URL…/.test(await cardText(driver, product.name)), 10000, 'install progress')
    .catch(() => { /* a small package may finish before the first look */ });
  await screenshot(driver, 'card-installing');
  await waitFor(async () => (await cardText(driver, product.name)).includes(`Installed v${version}`), 60000, 'installed status');

  const records = readJson(path.join(dataDir(home), 'installed.json'));
  const record = records.find((r) => r.plugin_slug === product.slug);
  assert.ok(record, 'record in installed.json');
  assert.equal(record.version, version);
  assert.ok(record.install_paths.length >= 1);
  const vst3 = path.join(home, 'Library/Audio/Plug-Ins/VST3');
  const components = path.join(home, 'Library/Audio/Plug-Ins/Components');
  for (const installed of record.install_paths) {
    assert.ok(installed.startsWith(vst3) || installed.startsWith(components), installed);
    assert.ok(fs.statSync(installed).isDirectory(), installed);
  }
  assert.ok(record.install_paths.some((p) => p.endsWith('.vst3')));
  await waitForText(driver, 'Installed. If your DAW is open, rescan your plugins or restart it to see the new ones.');
});
