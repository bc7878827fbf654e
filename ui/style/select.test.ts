import { afterEach, beforeEach, expect, it } from "vitest";
import { installPageStyles } from "../test/styles";

let removeStyles: () => void;
beforeEach(() => (removeStyles = installPageStyles()));
afterEach(() => {
  removeStyles();
  document.body.innerHTML = "";
});

// A select left to the toolkit's own look shows a light grey box among the dark fields.
it("a select field drops the native look and keeps the dark field background", () => {
  document.body.innerHTML = '<select class="field"><option>Report a bug</option></select><input class="field" />';
  const select = getComputedStyle(document.querySelector("select")!);
  const input = getComputedStyle(document.querySelector("input")!);
  expect(select.getPropertyValue("-webkit-appearance") || select.getPropertyValue("appearance")).toBe("none");
  expect(select.backgroundColor).toBe(input.backgroundColor);
});
