import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { freshServiceAndManager, readJson, waitFor } from '../lib/harness.mjs';
import { catalogue } from '../lib/service_api.mjs';
import { cardButton, cardText, dialogButton, signInAndWait } from '../lib/ui.mjs';

// The Linux edition: its own folders, Linux packages, VST3 bundles into ~/.vst3.
const context = freshServiceAndManager({ manager: { env: { KESTRUNE_PROFILE: 'linux' } } });

const linuxManifest = (home) => {
  const file = path.join(home, '.local', 'share', 'KestruneAudio', 'Manager', 'installed.json');
  return fs.existsSync(file) ? readJson(file) : [];
};

test('the Linux edition installs a product into ~/.vst3 with the Linux layout and uninstalls it', async () => {
  const { driver, home } = context.manager;
  const products = await catalogue();
  const product = products.find((p) => p.slug === 'tape-echo');
  const version = product.platforms.linux_x64.version;
  await signInAndWait(driver);

  // The one product without a Linux build says so.
  const legacy = products.find((p) => p.slug === 'legacy-gate');
  assert.match(await cardText(driver, legacy.name), /No release for this platform yet/);

  await (await cardButton(driver, product.name, 'Install')).click();
  await waitFor(async () => (await cardText(driver, product.name)).includes(`Installed v${version}`), 60000, 'installed');
  const bundle = path.join(home, '.vst3', `${product.name}.vst3`);
  assert.ok(fs.statSync(path.join(bundle, 'Contents', 'x86_64-linux', `${product.name}.so`)).isFile());
  assert.ok(!fs.existsSync(path.join(bundle, 'Contents', 'Info.plist')));
  assert.ok(!fs.existsSync(path.join(home, 'Library')), 'nothing under ~/Library');
  const record = linuxManifest(home).find((r) => r.plugin_slug === product.slug);
  assert.deepEqual(record.install_paths, [bundle]);

  await (await cardButton(driver, product.name, 'Uninstall')).click();
  await (await dialogButton(driver, 'Uninstall')).click();
  await waitFor(async () => (await cardText(driver, product.name)).includes('Uninstalled'), 30000, 'uninstalled status');
  assert.ok(!fs.existsSync(bundle), 'bundle gone');
  assert.equal(linuxManifest(home).find((r) => r.plugin_slug === product.slug), undefined);
});
