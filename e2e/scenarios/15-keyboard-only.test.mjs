import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { freshServiceAndManager, waitFor, waitForText } from '../lib/harness.mjs';
import { manifest } from '../lib/flows.mjs';
import { focused, isButton, press, tabTo, typeText } from '../lib/keyboard.mjs';
import { base, demo, installable, login, versionHistory } from '../lib/service_api.mjs';
import { cardText } from '../lib/ui.mjs';

const context = freshServiceAndManager();

async function tickets() {
  const { body } = await login();
  const response = await fetch(`${base}/api/support`, { headers: { Authorization: `Bearer ${body.accessToken}` } });
  return (await response.json()).tickets;
}

test('sign in, install, hold an older version, uninstall and write to support with the keyboard alone', async () => {
  const { driver, home } = context.manager;
  let product;
  let older;
  for (const candidate of await installable()) {
    older = (await versionHistory(candidate.productId)).find((v) => v.version !== candidate.platforms.macos_arm64.version);
    if (older) { product = candidate; break; }
  }
  assert.ok(product, 'a product with an older version');
  const latest = product.platforms.macos_arm64.version;
  const cardSays = (text) => waitFor(async () => (await cardText(driver, product.name)).includes(text), 60000, `${product.name}: ${text}`);

  // Sign in: the two fields, then Enter submits the form.
  await driver.wait(until.elementLocated(By.css('input[type="email"]')), 30000);
  await tabTo(driver, (f) => f.type === 'email', { what: 'the e-mail field' });
  await typeText(driver, demo.email);
  await tabTo(driver, (f) => f.type === 'password', { what: 'the password field' });
  await typeText(driver, demo.password);
  await press(driver, Key.ENTER);
  await waitForText(driver, 'in your library', 30000);

  // Install from the card; the button is described by the product's name.
  await tabTo(driver, isButton('Install', product.name), { what: `Install on ${product.name}` });
  await press(driver, Key.ENTER);
  await cardSays(`Installed v${latest}`);

  // The versions dialog takes focus; Tab stays inside it until an older version is chosen.
  await tabTo(driver, isButton('Versions', product.name), { what: `Versions on ${product.name}` });
  await press(driver, Key.ENTER);
  await waitForText(driver, 'Go back if an update causes trouble. It stays there until you press Update.');
  assert.ok((await focused(driver))?.dialog, 'focus moved into the versions dialog');
  const row = await tabTo(driver, (f) => f.dialog !== '' && f.text === 'Install' && f.row.startsWith(`v${older.version}`), {
    what: `Install on v${older.version}`,
    max: 60,
  });
  assert.ok(row.dialog.includes(`${product.name} versions`));
  await press(driver, Key.ENTER);
  await cardSays(`Installed v${older.version}`);
  await cardSays(`Held at v${older.version}: updates are skipped until you press Update.`);
  assert.equal(manifest(home).find((r) => r.plugin_slug === product.slug).version, older.version);

  // Uninstall: the confirmation opens on Cancel; Tab reaches its Uninstall button.
  await tabTo(driver, isButton('Uninstall', product.name), { what: `Uninstall on ${product.name}` });
  await press(driver, Key.ENTER);
  await waitForText(driver, `Uninstall ${product.name}?`);
  assert.equal((await focused(driver))?.text, 'Cancel');
  await tabTo(driver, (f) => f.dialog.startsWith(`Uninstall ${product.name}?`) && f.text === 'Uninstall', { what: 'the confirm button', max: 4 });
  await press(driver, Key.ENTER);
  await cardSays('Uninstalled');
  assert.equal(manifest(home).find((r) => r.plugin_slug === product.slug), undefined);

  // Support: the navigation item, the two fields, Send Message.
  const subject = `Keyboard only ${Date.now()}`;
  await tabTo(driver, (f) => f.tag === 'button' && f.text === 'Support', { what: 'the Support navigation item' });
  await press(driver, Key.ENTER);
  await waitForText(driver, 'Support & Feedback');
  await tabTo(driver, (f) => f.text === 'Brief summary', { what: 'the subject field' });
  await typeText(driver, subject);
  await tabTo(driver, (f) => f.tag === 'textarea' && f.text.startsWith('Tell us what happened'), { what: 'the message field' });
  await typeText(driver, 'Typed without a mouse.');
  await tabTo(driver, isButton('Send Message'), { what: 'Send Message' });
  await press(driver, Key.ENTER);
  await waitForText(driver, 'Thanks — your message was sent.');
  const sent = await waitFor(async () => (await tickets()).find((t) => t.subject === subject), 10000, 'ticket on the service');
  assert.equal(sent.message, 'Typed without a mouse.');
});
