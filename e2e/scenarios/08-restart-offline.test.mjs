import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, screenshot, startManager, startService, waitForStoredKey, waitForText } from '../lib/harness.mjs';
import { installable } from '../lib/service_api.mjs';
import { card, signInAndWait } from '../lib/ui.mjs';

let service;
let manager;
after(async () => {
  await manager?.quit();
  await service?.stop();
});

test('a restart restores the session; without the service the cached library shows offline', async () => {
  const home = makeHome();
  service = await startService();
  const [product] = await installable();

  manager = await startManager({ home });
  await signInAndWait(manager.driver);
  await waitForStoredKey(home, 'ka.library.');
  await waitForStoredKey(home, 'ka.lastUser');
  await manager.quit();
  const sessionFile = path.join(home, 'Library', 'Application Support', 'com.kestruneaudio.manager', 'session');
  assert.ok(fs.readFileSync(sessionFile, 'utf8').length > 0, 'refresh token stored');
  assert.equal(fs.statSync(sessionFile).mode & 0o777, 0o600);

  // Restored from the session file: no sign-in screen.
  manager = await startManager({ home });
  await waitForText(manager.driver, 'in your library', 30000);
  assert.equal((await manager.driver.findElements(By.css('input[type="password"]'))).length, 0);
  await manager.quit();

  await service.stop();
  manager = await startManager({ home });
  await waitForText(manager.driver, "You're offline, so this is your library from", 30000);
  await waitForText(manager.driver, 'Installing needs a connection.');
  await screenshot(manager.driver, 'offline');
  const offlineCard = await card(manager.driver, product.name);
  const install = await offlineCard.findElement(By.xpath(`.//button[normalize-space(.)='Install']`));
  assert.equal(await install.isEnabled(), false, 'Install disabled while offline');
});
