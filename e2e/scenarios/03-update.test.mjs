import assert from 'node:assert/strict';
import { test } from 'node:test';
import { click, freshServiceAndManager, waitFor } from '../lib/harness.mjs';
import { installFromCard, manifest } from '../lib/flows.mjs';
import { installable } from '../lib/service_api.mjs';
import { cardText, signInAndWait } from '../lib/ui.mjs';

const context = freshServiceAndManager();

function bump(version) {
  const [major = 0, minor = 0, patch = 0] = version.split('.').map(Number);
  return `${major}.${minor}.${patch + 1}`;
}

test('a newer release published on the service shows as an update after Refresh and installs', async () => {
  const { driver, home } = context.manager;
  const [product] = await installable();
  const current = product.platforms.macos_arm64.version;
  const next = bump(current);
  await signInAndWait(driver);
  await installFromCard(driver, product, current);

  context.service.admin('publish', product.slug, next);
  await click(driver, 'Refresh');
  await waitFor(async () => /update available/i.test(await cardText(driver, product.name)), 30000, 'Update Available');
  assert.match(await cardText(driver, product.name), new RegExp(`v${current} → v${next} available`));

  await installFromCard(driver, product, next, 'Update');
  assert.match(await cardText(driver, product.name), /Up to date/);
  assert.equal(manifest(home).find((r) => r.plugin_slug === product.slug).version, next);
});
