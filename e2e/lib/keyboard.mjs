// Driving the manager with the keyboard alone: WebDriver key actions, no clicks.
import { Key } from 'selenium-webdriver';

export async function press(driver, ...keys) {
  await driver.actions({ async: true }).sendKeys(...keys).perform();
}

export async function typeText(driver, text) {
  await driver.actions({ async: true }).sendKeys(text).perform();
}

// What the focused element is, as a user would tell it: its tag, name, the text it is described
// by, whether it sits in a dialog, and whether its focus ring shows.
export function focused(driver) {
  return driver.executeScript(`
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const style = getComputedStyle(el);
    const described = (el.getAttribute('aria-describedby') || '').split(' ').map((id) => document.getElementById(id)?.textContent || '').join(' ').trim();
    return {
      tag: el.tagName.toLowerCase(),
      type: el.getAttribute('type') || '',
      text: (el.getAttribute('aria-label') || el.textContent || el.getAttribute('placeholder') || '').trim(),
      described,
      dialog: el.closest('[role="dialog"]')?.textContent?.slice(0, 80) || '',
      row: el.closest('li')?.textContent || '',
      ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
    };
  `);
}

// Presses Tab (or Shift+Tab) until the focused control matches; every control passed on the way
// must show its focus ring. Gives the matching control's description.
export async function tabTo(driver, matches, { what = 'control', max = 120, back = false } = {}) {
  const passed = [];
  for (let i = 0; i < max; i++) {
    await press(driver, ...(back ? [Key.SHIFT, Key.TAB, Key.SHIFT] : [Key.TAB]));
    const now = await focused(driver);
    if (!now) continue;
    if (!now.ring) throw new Error(`no focus ring on ${now.tag} "${now.text}"`);
    if (matches(now)) return now;
    passed.push(`${now.tag}:${now.text.slice(0, 30)}`);
  }
  throw new Error(`Tab never reached ${what}; passed ${passed.slice(-20).join(' | ')}`);
}

export const isButton = (label, product) => (f) =>
  f.tag === 'button' && f.text === label && (product === undefined || f.described === product);
