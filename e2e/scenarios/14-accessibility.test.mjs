import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { axeRun, describeViolations } from '../lib/axe.mjs';
import { freshServiceAndManager, waitFor, waitForText } from '../lib/harness.mjs';
import { fakePs } from '../lib/fake_tools.mjs';
import { installable, versionHistory } from '../lib/service_api.mjs';
import { cardButton, cardText, dialogButton, dialogText, goTo, signInAndWait } from '../lib/ui.mjs';

// A running DAW, so that an install first shows the DAW dialog.
const context = freshServiceAndManager({
  manager: () => ({ env: fakePs(['/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X']).env }),
});

const figures = [];

// Colours are measured once the list has loaded and no transition (a button turning enabled, a
// hover fading) is half-way; the endless pulse of a placeholder does not count.
async function settled(driver) {
  await driver.executeAsyncScript(`const done = arguments[0];
    const busy = () => document.querySelector('[aria-label="Loading your plugins"]') ||
      document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);
    const start = Date.now();
    (function wait() { if (!busy() || Date.now() - start > 10000) setTimeout(done, 50); else setTimeout(wait, 50); })();`);
}

async function check(driver, view) {
  await settled(driver);
  const { violations, incomplete, passes } = await axeRun(driver);
  assert.equal(violations.length, 0, `${view}:\n${describeViolations(violations)}`);
  // axe leaves text over the page's background glows (and the sign-in grid's faint lines)
  // undecided; measure it once more over the flat base colour (the glows sit away from the text,
  // in the top right and bottom left corners).
  const undecided = incomplete.find((item) => item.id === 'color-contrast')?.nodes.length ?? 0;
  let flat = { violations: [], incomplete: [] };
  if (undecided > 0) {
    await driver.executeScript(`const style = document.createElement('style'); style.id = 'ka-axe-flat';
      style.textContent = 'body, .bg-grid { background-image: none !important; }'; document.head.append(style);`);
    await settled(driver);
    flat = await axeRun(driver, ['color-contrast']);
    await driver.executeScript("document.getElementById('ka-axe-flat').remove();");
  }
  assert.equal(flat.violations.length, 0, `${view} over the base colour:\n${describeViolations(flat.violations)}`);
  const stillUndecided = flat.incomplete.find((item) => item.id === 'color-contrast')?.nodes ?? [];
  const still = stillUndecided.length;
  if (still > 0) console.log(`${view}: undecided over the base colour:\n${stillUndecided.map((n) => `  ${n.target}: ${n.summary.split('\n').pop().trim()}`).join('\n')}`);
  figures.push(`${view}: 0 violations (${passes} rules passed); contrast: ${undecided} undecided over the glows, ${still} over the base colour`);
}

test('sign-in, My Plugins, the DAW and versions dialogs, Settings and Support have no axe violations', async () => {
  const { driver } = context.manager;
  await driver.wait(until.elementLocated(By.css('input[type="email"]')), 30000);
  await check(driver, 'sign-in');

  // A product with an older version: holding it back shows the update badge, count and notes.
  let product;
  let older;
  for (const candidate of await installable()) {
    older = (await versionHistory(candidate.productId)).find((v) => v.version !== candidate.platforms.macos_arm64.version);
    if (older) { product = candidate; break; }
  }
  assert.ok(product, 'a product with an older version');
  const version = product.platforms.macos_arm64.version;
  const cardSays = (text) => waitFor(async () => (await cardText(driver, product.name)).includes(text), 60000, `${product.name}: ${text}`);
  await signInAndWait(driver);
  await check(driver, 'My Plugins');

  await (await cardButton(driver, product.name, 'Install')).click();
  await waitForText(driver, 'Logic Pro is open');
  await check(driver, 'DAW dialog');
  await (await dialogButton(driver, 'Install anyway')).click();
  await cardSays(`Installed v${version}`);
  await check(driver, 'My Plugins with an installed card');

  await (await cardButton(driver, product.name, 'Versions')).click();
  await waitForText(driver, 'Go back if an update causes trouble. It stays there until you press Update.');
  await waitFor(async () => !(await dialogText(driver)).includes('Loading…'), 20000, 'version list');
  await check(driver, 'versions dialog');
  const row = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role='dialog']//li[.//*[normalize-space(.)=${JSON.stringify(`v${older.version}`)}]]//button[normalize-space(.)='Install']`)),
    20000,
  );
  await row.click();
  await (await dialogButton(driver, 'Install anyway')).click();
  await cardSays(`Held at v${older.version}`);
  const notes = await driver.findElements(By.xpath(`//article[@data-slug=${JSON.stringify(product.slug)}]//button[normalize-space(.)="What's new"]`));
  if (notes.length > 0) await notes[0].click();
  await check(driver, 'My Plugins with a held update');

  await goTo(driver, 'Settings');
  await waitForText(driver, 'Compatible DAWs');
  await check(driver, 'Settings');

  await goTo(driver, 'Support');
  await waitForText(driver, 'Support & Feedback');
  await check(driver, 'Support');
  console.log(figures.join('\n'));
});
