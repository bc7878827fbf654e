import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freshServiceAndManager, screenshot, waitForText } from '../lib/harness.mjs';
import { demo, login } from '../lib/service_api.mjs';
import { goTo, signIn } from '../lib/ui.mjs';

const context = freshServiceAndManager();

test('first start shows sign-in, a wrong password shows the service message, the demo account signs in', async () => {
  const { driver } = context.manager;
  await waitForText(driver, 'Sign in', 30000);
  assert.equal(await driver.getTitle(), 'Kestrune Manager');
  await screenshot(driver, 'sign-in');

  const refused = await login(demo.email, 'not-the-password');
  assert.equal(refused.status, 401);
  await signIn(driver, demo.email, 'not-the-password');
  await waitForText(driver, refused.body.error);
  // The form stays filled in after a failure.
  assert.equal(await driver.findElement(By.css('input[type="email"]')).getAttribute('value'), demo.email);

  await signIn(driver);
  await waitForText(driver, 'in your library', 30000);
  await waitForText(driver, 'Set up this computer');
  await waitForText(driver, demo.email);
  await screenshot(driver, 'my-plugins');

  await goTo(driver, 'Browse All');
  await waitForText(driver, 'plugins available');
  await screenshot(driver, 'browse-all');
});
