import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { click, freshServiceAndManager, screenshot, waitFor, waitForText } from '../lib/harness.mjs';
import { base, login } from '../lib/service_api.mjs';
import { goTo, signInAndWait } from '../lib/ui.mjs';

const context = freshServiceAndManager();

async function ticketBySubject(subject) {
  const { body } = await login();
  const response = await fetch(`${base}/api/support`, { headers: { Authorization: `Bearer ${body.accessToken}` } });
  return (await response.json()).tickets.find((t) => t.subject === subject);
}

test('a support message appears in Your messages and the maker reply shows as Replied', async () => {
  const { driver } = context.manager;
  const subject = `Scan fails ${Date.now()}`;
  await signInAndWait(driver);
  await goTo(driver, 'Support');
  await waitForText(driver, 'Support & Feedback');
  await screenshot(driver, 'support');

  await (await driver.wait(until.elementLocated(By.css('input[placeholder="Brief summary"]')), 10000)).sendKeys(subject);
  await driver.findElement(By.css('textarea[placeholder="Tell us what happened, or share your feedback…"]')).sendKeys('The plug-in does not show up.');
  await click(driver, 'Send Message');
  await waitForText(driver, 'Thanks — your message was sent.');
  await click(driver, 'Send another message');
  await waitForText(driver, 'Your messages');
  await waitForText(driver, subject);

  const ticket = await waitFor(() => ticketBySubject(subject), 10000, 'ticket on the service');
  context.service.admin('reply', String(ticket.id), 'Please rescan your plug-ins.');

  // Coming back to Support loads the tickets afresh.
  await goTo(driver, 'Settings');
  await goTo(driver, 'Support');
  const head = await driver.wait(
    until.elementLocated(By.xpath(`//button[.//*[normalize-space(text())=${JSON.stringify(subject)}] or normalize-space(text())=${JSON.stringify(subject)}]`)),
    20000,
  );
  await screenshot(driver, 'support-replied');
  await waitFor(async () => /replied/i.test(await head.getText()), 20000, 'Replied badge');
  await head.click();
  await waitForText(driver, 'Please rescan your plug-ins.');
  await waitForText(driver, 'Kestrune Audio');
});
