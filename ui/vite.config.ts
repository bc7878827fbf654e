import { defineConfig, type Plugin } from "vite";
import preact from "@preact/preset-vite";
import { buildConfig, buildDefines } from "./build-config.ts";
import { rewriteFontFaces } from "./style/font-faces.ts";

function fontFaces(): Plugin {
  return {
    name: "ka-font-faces",
    enforce: "pre",
    transform(code, id) {
      if (!id.includes("@fontsource") || !id.endsWith(".css")) return null;
      return { code: rewriteFontFaces(code), map: null };
    },
  };
}

// The built page may reach only itself and the service.
function contentSecurityPolicy(): Plugin {
  const service = new URL(buildConfig.serviceBaseUrl).origin;
  const policy = [
    "default-src 'self'",
    `connect-src 'self' ${service}`,
    `img-src 'self' data: blob: ${service}`,
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self'",
    "script-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
  ].join("; ");
  return {
    name: "ka-content-security-policy",
    apply: "build",
    transformIndexHtml: () => [
      { tag: "meta", attrs: { "http-equiv": "Content-Security-Policy", content: policy }, injectTo: "head-prepend" },
    ],
  };
}

export default defineConfig({
  // Relative paths: the page is loaded from app://main/index.html, not from a web server.
  base: "./",
  plugins: [fontFaces(), preact(), contentSecurityPolicy()],
  define: buildDefines(),
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts stay files next to the page; nothing is fetched from elsewhere.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2020",
  },
});
