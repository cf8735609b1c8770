// Makes fake-browser.mjs the default http(s) handler in a test's private XDG folders, so the
// program's real opener (xdg-open) starts it.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const FAKE_BROWSER = fileURLToPath(new URL('./fake-browser.mjs', import.meta.url));

// The fake browser becomes the default handler of http and https addresses.
export function registerFakeBrowser(env) {
  const root = resolve(env.XDG_DATA_HOME, '..');
  const launcher = join(root, 'fake-browser');
  writeFileSync(launcher, `#!/bin/sh\nexec "${process.execPath}" "${FAKE_BROWSER}" "$@"\n`);
  chmodSync(launcher, 0o755);
  const applications = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'murtavine-fake-browser.desktop'),
    '[Desktop Entry]\nType=Application\nName=Fake Browser\n' +
      `Exec=${launcher} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=murtavine-fake-browser.desktop\n' +
      'x-scheme-handler/https=murtavine-fake-browser.desktop\n',
  );
  const log = join(root, 'fake-browser.log');
  const gate = join(root, 'fake-browser.gate');
  return {
    env: { ...env, MURTAVINE_FAKE_BROWSER_LOG: log, MURTAVINE_FAKE_BROWSER_GATE: gate },
    hops: () =>
      existsSync(log)
        ? readFileSync(log, 'utf8')
            .trim()
            .split('\n')
            .map((line) => JSON.parse(line))
        : [],
    open: () => writeFileSync(gate, ''),
  };
}
