import { test as base, expect } from '@playwright/test';
import path from 'node:path';
import { startFakeService } from './processes';

export interface FakeService {
  url: string;
  reset(config?: Record<string, unknown>): Promise<void>;
  control<T = unknown>(name: string, body?: unknown, method?: string): Promise<T>;
}

interface WorkerFixtures {
  fakeService: FakeService;
}

interface TestFixtures {
  appUrl: string;
  artifactPath: (name: string) => string;
}

const CONTROL_TIMEOUT_MS = 5_000;

export const test = base.extend<TestFixtures, WorkerFixtures>({
  fakeService: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const started = await startFakeService();
      const control = async <T>(name: string, body?: unknown, method = 'POST'): Promise<T> => {
        const res = await fetch(`${started.url}/__control/${name}`, {
          method,
          headers: { 'Content-Type': 'application/json' },
          body: body === undefined ? undefined : JSON.stringify(body),
          signal: AbortSignal.timeout(CONTROL_TIMEOUT_MS),
        });
        if (!res.ok) throw new Error(`control ${name} failed: ${res.status}`);
        return (await res.json()) as T;
      };
      await use({
        url: started.url,
        control,
        reset: async (config) => {
          await control('reset', config ?? {});
        },
      });
      await started.stop();
    },
    { scope: 'worker' },
  ],
  appUrl: async ({ fakeService }, use) => {
    await fakeService.reset();
    const url = process.env.MURTAVINE_E2E_APP_URL;
    if (!url) throw new Error('MURTAVINE_E2E_APP_URL is not set: run through playwright.config.ts');
    await use(url);
  },
  // eslint-disable-next-line no-empty-pattern
  artifactPath: async ({}, use) => {
    const dir = process.env.ART_DIR ?? path.resolve(process.cwd(), '../test-artifacts');
    await use((name: string) => path.join(dir, name));
  },
});

export { expect };
