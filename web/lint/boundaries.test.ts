// The folder boundaries are the lint configuration's to keep: these imports,
// linted as if they sat at the given place, must be refused or let through.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const WEB_DIR = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const eslint = new ESLint({ cwd: WEB_DIR });

async function importErrors(filePath: string, from: string): Promise<string[]> {
  const code = `import { value } from '${from}';\nexport const copy = value;\n`;
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).map((m) => `${m.ruleId}: ${m.message}`);
}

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
    expect(errors[0]).toMatch(/^no-restricted-imports: /);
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
});
