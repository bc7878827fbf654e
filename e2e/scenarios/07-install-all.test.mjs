import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { screenshot, startManager, startService, waitFor, waitForText } from '../lib/harness.mjs';
import { manifest } from '../lib/flows.mjs';
import { catalogue, installable } from '../lib/service_api.mjs';
import { click, pageText } from '../lib/harness.mjs';
import { signInAndWait } from '../lib/ui.mjs';

let service;
let manager;
let broken;
before(async () => {
  // Learn the catalogue from a first start, then serve one package with a wrong digest.
  service = await startService();
  broken = (await installable())[1];
  await service.stop();
  service = await startService({ dataDir: service.dataDir, args: ['--wrong-digest', broken.slug] });
  manager = await startManager();
});
after(async () => {
  await manager?.quit();
  await service?.stop();
});

test('Install All goes through every candidate and reports the one with a wrong digest', async () => {
  const { driver, home } = manager;
  const products = await catalogue();
  const candidates = products.filter((p) => p.platforms?.macos_arm64?.version);
  await signInAndWait(driver);
  await click(driver, `Install All (${candidates.length})`);
  await waitForText(driver, `of ${candidates.length}…`, 20000);
  await waitForText(driver, "1 plugin didn't install", 180000);
  await waitForText(driver, 'file integrity check failed (SHA-256 mismatch)');
  assert.match(await pageText(driver), new RegExp(`${broken.name}:\\s*file integrity check failed`));
  await screenshot(driver, 'install-all-failed');
  const slugs = manifest(home).map((r) => r.plugin_slug);
  assert.equal(slugs.length, candidates.length - 1);
  assert.ok(!slugs.includes(broken.slug));
});
