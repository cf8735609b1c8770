// The folder boundaries are the lint configuration's to keep: these imports,
// linted as if they sat at the given place, must be refused or let through.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const WEB_DIR = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const eslint = new ESLint({ cwd: WEB_DIR });

async function lintErrors(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).map((m) => `${m.ruleId}: ${m.message}`);
}

const importErrors = (filePath: string, from: string) =>
  lintErrors(filePath, `import { value } from '${from}';\nexport const copy = value;\n`);

// The first lint loads the whole configuration and its plugins.
describe('folder boundaries', { timeout: 30_000 }, () => {
  it.each([
    ['a deep import across features', 'src/chat/useThing.ts', '../auth/sessionStore'],
    ['a deep import from a nested folder', 'src/knowledge/reader/Reader.tsx', '../../chat/chatStandIns'],
    ['a platform file importing a feature', 'src/platform/thing.ts', '../auth'],
    ['a platform file importing a feature file', 'src/platform/thing.ts', '../settings/settingsTabs'],
    ['a shared component importing a feature', 'src/components/Thing.tsx', '../knowledge'],
    ['a shared component importing app/', 'src/components/Thing.tsx', '../app/theme'],
    ['a feature importing app/', 'src/settings/Panel.tsx', '../app/routeContext'],
    ['app/ importing a file inside a feature', 'src/app/Thing.tsx', '../chat/chatStandIns'],
  ])('refuses %s', async (_name, filePath, from) => {
    const errors = await importErrors(filePath, from);
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatch(/^boundaries\/imports: /);
  });

  it.each([
    ['a feature through its index', 'src/chat/useThing.ts', '../auth'],
    ['a file of its own feature', 'src/chat/useThing.ts', './chatStandIns'],
    ['the platform from a feature', 'src/chat/useThing.ts', '../platform/storage'],
    ['a shared component from a feature', 'src/auth/Screen.tsx', '../components/Dialogs'],
    ['the platform from a shared component', 'src/components/Thing.tsx', '../platform'],
    ['app/ composing features', 'src/app/Thing.tsx', '../knowledge'],
    ['a test reaching into a feature to reset it', 'src/app/thing.test.ts', '../auth/restoreCache'],
  ])('lets through %s', async (_name, filePath, from) => {
    expect(await importErrors(filePath, from)).toEqual([]);
  });

  // However the path is spelled and whichever form names it, what counts is
  // the file it lands on.
  const forms = {
    import: (from: string) => `import { value } from '${from}';\nexport const copy = value;\n`,
    'import type': (from: string) => `import type { Value } from '${from}';\nexport type Copy = Value;\n`,
    'typeof import()': (from: string) => `export type Module = typeof import('${from}');\n`,
    'import()': (from: string) => `export const load = () => import('${from}');\n`,
    'import() of a template': (from: string) => `export const load = () => import(\`${from}\`);\n`,
    'export from': (from: string) => `export { value } from '${from}';\n`,
    'export * from': (from: string) => `export * from '${from}';\n`,
  };
  type Form = keyof typeof forms;

  it.each<[Form, string, string]>([
    ['import()', 'src/chat/useThing.ts', '../knowledge/reader/Reader'],
    ['import', 'src/chat/useThing.ts', './../knowledge/reader/Reader'],
    ['import', 'src/chat/useThing.ts', '../chat/../knowledge/reader/Reader'],
    ['import', 'src/chat/view/Thing.tsx', '.././../app/theme'],
    ['import type', 'src/chat/useThing.ts', '../knowledge/reader/Reader'],
    ['typeof import()', 'src/chat/useThing.ts', '../knowledge/reader/Reader'],
    ['export from', 'src/chat/useThing.ts', '../knowledge/reader/Reader'],
    ['export * from', 'src/chat/useThing.ts', './../knowledge/reader/Reader'],
    ['import() of a template', 'src/app/Thing.tsx', '../chat/screens'],
    ['import()', 'src/platform/thing.ts', '../chat'],
    ['import type', 'src/components/Thing.tsx', '../knowledge'],
  ])("refuses %s in %s of '%s'", async (form, filePath, from) => {
    const errors = await lintErrors(filePath, forms[form](from));
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatch(/^boundaries\/imports: /);
  });

  it.each<[Form, string, string]>([
    ['import()', 'src/app/Thing.tsx', '../knowledge'],
    ['import', 'src/chat/useThing.ts', '../knowledge/index'],
    ['import', 'src/chat/useThing.ts', '../chat/../knowledge'],
    ['export from', 'src/chat/useThing.ts', '../knowledge/'],
    // back into its own feature, and its own folder that shares a feature's name
    ['import', 'src/chat/useThing.ts', '../knowledge/../chat/view/Thing'],
    ['import', 'src/knowledge/reader/Thing.tsx', '../chat/panel'],
    ['import()', 'src/platform/thing.ts', 'mermaid'],
  ])("lets through %s in %s of '%s'", async (form, filePath, from) => {
    expect(await lintErrors(filePath, forms[form](from))).toEqual([]);
  });
});
