import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import boundaries from './lint/boundaries.js';

// The folders of src/ and what each may import. A feature is reached only
// through its index.ts; platform/ and components/ know no feature; only app/
// puts features together. Paths are resolved before they are judged.
const FEATURES = ['auth', 'updates', 'chat', 'knowledge', 'speech', 'settings', 'admin'];

const noFeature = {
  folders: ['app', ...FEATURES],
  message: 'platform/ and components/ know no feature; pass what they need in from the feature or app/.',
};
const noApp = {
  folders: ['app'],
  message: 'Only app/ composes features; a feature never imports app/.',
};
const deepInto = (features) => ({
  folders: features,
  throughIndex: true,
  message: "Import another feature through its index.ts (for example '../chat'), never a file inside it.",
});
const restrict = (...restrictions) => ({
  plugins: { boundaries },
  rules: { 'boundaries/imports': ['error', { restrictions }] },
});

// Tests may reach inside a feature to set up or reset its state.
const SOURCE_ONLY = ['src/**/*.test.{ts,tsx}'];

const folderBoundaries = [
  {
    files: ['src/platform/**/*.{ts,tsx}', 'src/components/**/*.{ts,tsx}'],
    ...restrict(noFeature),
  },
  {
    files: ['src/app/**/*.{ts,tsx}'],
    ignores: SOURCE_ONLY,
    ...restrict(deepInto(FEATURES)),
  },
  ...FEATURES.map((feature) => ({
    files: [`src/${feature}/**/*.{ts,tsx}`],
    ...restrict(noApp, deepInto(FEATURES.filter((other) => other !== feature))),
  })),
  ...FEATURES.map((feature) => ({
    files: [`src/${feature}/**/*.test.{ts,tsx}`],
    ...restrict(noApp),
  })),
];

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results', 'playwright-report'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022 },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks },
    // The two classic hook rules; the controller's reactions to its own state
    // are effects by design, so the compiler-oriented rules stay off.
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // Served as is, before any bundled code: a classic script.
    files: ['public/**/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
  {
    // Playwright's fixture callbacks take a `use` argument that is not a React hook.
    files: ['e2e/**/*.ts', 'lint/**/*.js', '*.config.ts', '*.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
  ...folderBoundaries,
  prettier,
);
