import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { startPreview, WEB_DIR } from './processes';

const BUILD_TIMEOUT_MS = 180_000;

export default async function globalSetup(): Promise<() => Promise<void>> {
  if (!existsSync(path.join(WEB_DIR, 'dist', 'index.html'))) {
    const viteBin = path.resolve(WEB_DIR, 'node_modules/vite/bin/vite.js');
    const build = spawnSync(process.execPath, [viteBin, 'build'], {
      cwd: WEB_DIR,
      stdio: 'inherit',
      timeout: BUILD_TIMEOUT_MS,
    });
    if (build.status !== 0) throw new Error('vite build failed');
  }
  const artDir = process.env.ART_DIR ?? path.resolve(WEB_DIR, '../test-artifacts');
  mkdirSync(artDir, { recursive: true });
  process.env.ART_DIR = artDir;

  const preview = await startPreview();
  process.env.MURTAVINE_E2E_APP_URL = preview.url;
  return () => preview.stop();
}
