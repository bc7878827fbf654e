import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { expect, test } from "vitest";
import { rewriteFontFaces } from "./font-faces";

const resolveFrom = createRequire(import.meta.url);

// The very sheets style/fonts.ts imports.
const sheets = ["@fontsource/outfit/400.css", "@fontsource/outfit/500.css", "@fontsource/outfit/600.css", "@fontsource/oxanium/600.css", "@fontsource/oxanium/700.css"];

test.each(sheets)("%s keeps only its woff2 files and blocks until they load", (sheet) => {
  const css = readFileSync(resolveFrom.resolve(sheet), "utf8");
  const out = rewriteFontFaces(css);
  const faces = css.match(/@font-face/g)!.length;
  expect(out.match(/\.woff2\) format\('woff2'\)/g)?.length).toBe(faces);
  expect(out).not.toMatch(/\.woff\)/);
  expect(out.match(/font-display: block/g)?.length).toBe(faces);
  expect(out).not.toContain("swap");
  // Nothing else of a face is touched.
  expect(out.match(/unicode-range:[^;]+;/g)).toEqual(css.match(/unicode-range:[^;]+;/g));
});
