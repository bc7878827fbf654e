import { defineConfig } from "vitest/config";
import { buildDefines } from "./build-config.ts";

export default defineConfig({
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  define: buildDefines(),
  test: {
    environment: "happy-dom",
    css: { include: [/style\/.*\.css/] },
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
  },
});
