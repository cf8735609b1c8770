// Types of support.mjs for the TypeScript benchmarks.
import type { Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';

export interface Account {
  email: string;
  password: string;
}

export const ACCOUNT: Account;

export function freePort(): Promise<number>;

export function startFakeService(): Promise<{ url: string; stop: () => void }>;

export function control(
  base: string,
  name: string,
  body?: unknown,
  options?: { method?: string; timeoutMs?: number },
): Promise<unknown>;

export function percentile(values: readonly number[], p: number): number;

export function median(values: readonly number[]): number;

export interface ServedBuild {
  url: string;
  outDir: string;
  close(): Promise<void>;
}

export function serveProductionBuild(
  webDir: string,
  options?: { port?: number; outDir?: string; temporary?: boolean },
): Promise<ServedBuild>;

export function startProductionDevServer(webDir: string, port: number): Promise<ViteDevServer>;

export function signIn(page: Page, appUrl: string, serviceUrl: string, account?: Account): Promise<void>;

export function addProbe(page: Page, webDir: string, probe: string): Promise<void>;
