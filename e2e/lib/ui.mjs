// What a user does in the manager window.
import { By, until } from 'selenium-webdriver';
import { click, waitForText } from './harness.mjs';
import { demo } from './service_api.mjs';

export async function signIn(driver, email = demo.email, password = demo.password) {
  const emailInput = await driver.wait(until.elementLocated(By.css('input[type="email"]')), 30000, 'no e-mail field');
  await emailInput.clear();
  await emailInput.sendKeys(email);
  const passwordInput = await driver.findElement(By.css('input[type="password"]'));
  await passwordInput.clear();
  await passwordInput.sendKeys(password);
  await click(driver, 'Sign In');
}

export async function signInAndWait(driver) {
  await signIn(driver);
  await waitForText(driver, 'in your library', 30000);
}

// A plug-in's card: the article that carries its name.
const cardPath = (name) => `//article[@data-slug][.//*[normalize-space(text())=${JSON.stringify(name)}]]`;

export function cardLocator(name) {
  return By.xpath(cardPath(name));
}

export async function card(driver, name, timeoutMs = 20000) {
  return driver.wait(until.elementLocated(cardLocator(name)), timeoutMs, `no card for ${name}`);
}

export async function cardButton(driver, name, label, timeoutMs = 20000) {
  const locator = By.xpath(`${cardPath(name)}//button[normalize-space(.)=${JSON.stringify(label)}]`);
  const element = await driver.wait(until.elementLocated(locator), timeoutMs, `no ${label} on ${name}`);
  await driver.wait(until.elementIsEnabled(element), timeoutMs, `${label} on ${name} disabled`);
  return element;
}

export async function cardText(driver, name) {
  return (await card(driver, name)).getText();
}

export async function goTo(driver, label) {
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//nav//*[self::button or self::a][.//*[normalize-space(text())=${JSON.stringify(label)}] or normalize-space(text())=${JSON.stringify(label)}]`)),
    20000,
    `no navigation item ${label}`,
  );
  await item.click();
}

export async function dialogButton(driver, label, timeoutMs = 20000) {
  const locator = By.xpath(`//*[@role='dialog' or @role='alertdialog']//button[normalize-space(.)=${JSON.stringify(label)}]`);
  const element = await driver.wait(until.elementLocated(locator), timeoutMs, `no dialog button ${label}`);
  await driver.wait(until.elementIsEnabled(element), timeoutMs, `dialog button ${label} disabled`);
  return element;
}

export async function dialogText(driver, timeoutMs = 20000) {
  const element = await driver.wait(until.elementLocated(By.xpath(`//*[@role='dialog' or @role='alertdialog']`)), timeoutMs, 'no dialog');
  return element.getText();
}
