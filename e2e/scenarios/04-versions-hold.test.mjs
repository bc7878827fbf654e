import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { freshServiceAndManager, waitFor, waitForText } from '../lib/harness.mjs';
import { installFromCard, manifest } from '../lib/flows.mjs';
import { installable, versionHistory } from '../lib/service_api.mjs';
import { cardButton, cardText, signInAndWait } from '../lib/ui.mjs';

const context = freshServiceAndManager();

test('installing an older version from the versions dialog holds it; Update releases the hold', async () => {
  const { driver, home } = context.manager;
  let product;
  let older;
  for (const candidate of await installable()) {
    const versions = await versionHistory(candidate.productId);
    older = versions.find((v) => v.version !== candidate.platforms.macos_arm64.version);
    if (older) { product = candidate; break; }
  }
  assert.ok(product, 'a product with an older version');
  const latest = product.platforms.macos_arm64.version;
  await signInAndWait(driver);
  await installFromCard(driver, product, latest);

  await (await cardButton(driver, product.name, 'Versions')).click();
  await waitForText(driver, 'Go back if an update causes trouble. It stays there until you press Update.');
  const row = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role='dialog']//li[.//*[normalize-space(.)=${JSON.stringify(`v${older.version}`)}]]//button[normalize-space(.)='Install']`)),
    20000,
  );
  await row.click();
  await waitFor(async () => (await cardText(driver, product.name)).includes(`Installed v${older.version}`), 60000, 'older installed');
  await waitFor(async () => (await cardText(driver, product.name)).includes(`Held at v${older.version}: updates are skipped until you press Update.`), 10000, 'hold line');
  assert.equal(manifest(home).find((r) => r.plugin_slug === product.slug).version, older.version);

  await installFromCard(driver, product, latest, 'Update');
  assert.doesNotMatch(await cardText(driver, product.name), /Held at v/);
});
