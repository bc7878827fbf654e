import { afterEach, beforeEach, expect, it } from "vitest";
import { installPageStyles } from "../test/styles";

// WCAG relative luminance and contrast ratio of two opaque colours given as #rrggbb.
function luminance(hex: string): number {
  const channel = (i: number) => {
    const value = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}
const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

let removeStyles: () => void;
beforeEach(() => (removeStyles = installPageStyles()));
afterEach(() => removeStyles());

it("small text that carries information reads at 4.5:1 or more on every panel colour", () => {
  document.body.innerHTML = '<div class="ka-card-path"></div><div class="ka-field-hint"></div><div class="field-label"></div>';
  const token = (name: string) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  const panels = ["--ka-base", "--ka-header", "--ka-surface", "--ka-raised"].map(token);
  for (const selector of [".ka-card-path", ".ka-field-hint", ".field-label"]) {
    const colour = getComputedStyle(document.querySelector(selector)!).color;
    for (const panel of panels) expect(contrast(colour, panel), `${selector} ${colour} on ${panel}`).toBeGreaterThanOrEqual(4.5);
  }
  document.body.innerHTML = "";
});
