// Accessibility rules for the page's markup; type and style checks belong to tsc.
import jsxA11y from "eslint-plugin-jsx-a11y";
import tseslint from "typescript-eslint";

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["**/*.tsx"],
    languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { "jsx-a11y": jsxA11y },
    // Preact writes the label's target as `for`.
    settings: { "jsx-a11y": { attributes: { for: ["htmlFor", "for"] } } },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      ...jsxA11y.flatConfigs.strict.rules,
      // A check row's label text sits two spans deep.
      "jsx-a11y/label-has-associated-control": ["error", { depth: 3 }],
    },
  },
];
