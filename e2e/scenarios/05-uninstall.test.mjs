import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { freshServiceAndManager, waitFor } from '../lib/harness.mjs';
import { installFromCard, manifest } from '../lib/flows.mjs';
import { installable } from '../lib/service_api.mjs';
import { cardButton, cardText, dialogButton, dialogText, signInAndWait } from '../lib/ui.mjs';

const context = freshServiceAndManager();

test('uninstall after confirmation removes the bundles and the record', async () => {
  const { driver, home } = context.manager;
  const [product] = await installable();
  await signInAndWait(driver);
  await installFromCard(driver, product, product.platforms.macos_arm64.version);
  const paths = manifest(home).find((r) => r.plugin_slug === product.slug).install_paths;
  assert.ok(paths.every((p) => fs.existsSync(p)));

  await (await cardButton(driver, product.name, 'Uninstall')).click();
  assert.match(await dialogText(driver), new RegExp(`Uninstall ${product.name}\\?`));
  await (await dialogButton(driver, 'Uninstall')).click();
  await waitFor(async () => (await cardText(driver, product.name)).includes('Uninstalled'), 30000, 'uninstalled status');
  assert.ok(paths.every((p) => !fs.existsSync(p)), 'bundles gone');
  assert.equal(manifest(home).find((r) => r.plugin_slug === product.slug), undefined);
});
