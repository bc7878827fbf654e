import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { click, dataDir, freshServiceAndManager, screenshot, tempDir, waitForText } from '../lib/harness.mjs';
import { installFromCard, manifest } from '../lib/flows.mjs';
import { installable } from '../lib/service_api.mjs';
import { goTo, signInAndWait } from '../lib/ui.mjs';

const context = freshServiceAndManager();

test('a custom VST3 folder is saved to config.json and the next install lands there', async () => {
  const { driver, home } = context.manager;
  const custom = path.join(tempDir('ka-e2e-vst3-'), 'My VST3');
  const [product] = await installable();
  await signInAndWait(driver);

  await goTo(driver, 'Settings');
  await waitForText(driver, 'Install Locations');
  const field = await driver.wait(until.elementLocated(By.css('input[placeholder="~/Library/Audio/Plug-Ins/VST3"]')), 10000);
  await field.clear();
  await field.sendKeys(custom);
  await click(driver, 'Save Paths');
  await waitForText(driver, 'Saved ✓');
  await screenshot(driver, 'settings');
  const config = fs.readFileSync(path.join(dataDir(home), 'config.json'), 'utf8');
  // The AU field still holds the folder in use, which init filled in, so it is saved as typed.
  const au = path.join(home, 'Library/Audio/Plug-Ins/Components');
  assert.equal(config, `{\n  "custom_vst3_path": ${JSON.stringify(custom)},\n  "custom_au_path": ${JSON.stringify(au)}\n}`);

  await goTo(driver, 'My Plugins');
  await installFromCard(driver, product, product.platforms.macos_arm64.version);
  const record = manifest(home).find((r) => r.plugin_slug === product.slug);
  const vst3 = record.install_paths.find((p) => p.endsWith('.vst3'));
  assert.equal(path.dirname(vst3), custom);
  assert.ok(fs.statSync(vst3).isDirectory());
});
