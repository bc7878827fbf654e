// How the font packages' style sheets are rewritten at build time.

/**
 * The design wants text hidden until its face is there (the packages declare "swap"), and
 * WebKit reads the woff2 files, so the older woff fallbacks are dropped and never shipped.
 */
export function rewriteFontFaces(css: string): string {
  return css
    .replace(/font-display:\s*swap/g, "font-display: block")
    .replace(/,\s*url\([^)]*\.woff\)\s*format\(\s*["']woff["']\s*\)/g, "");
}
