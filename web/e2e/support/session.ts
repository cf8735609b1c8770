// Signing in through the real connect and sign-in screens, as the fake service's seeded user.
import type { Page } from '@playwright/test';
import { expect, type FakeService } from './fixtures';

/** From the connect screen already on the page. */
export async function signInFromConnectScreen(page: Page, fake: FakeService) {
  await page.getByLabel('Murtavine URL').fill(fake.url);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Email').fill('ada@example.test');
  await page.getByLabel('Password').fill('correct-horse');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('region', { name: 'Murtavine intelligence hub' })).toBeVisible();
}

export async function signIn(page: Page, appUrl: string, fake: FakeService) {
  await page.goto(`${appUrl}/`);
  await signInFromConnectScreen(page, fake);
}
