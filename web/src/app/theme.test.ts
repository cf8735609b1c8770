import { describe, expect, it, vi } from 'vitest';
import { applyTheme, flipTheme, readStoredTheme, THEME_STORAGE_KEY } from './theme';

describe('theme', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['Dark', 'light'],
    [' dark', 'light'],
    ['', 'light'],
    [null, 'light'],
  ])('stored %o reads as %s', (stored, theme) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(readStoredTheme()).toBe(theme);
  });

  it('a storage that cannot be read gives light with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readStoredTheme()).toBe('light');
    expect(warn).toHaveBeenCalledWith('Unable to read stored theme preference.', expect.any(Error));
  });

  it('applying sets the root attribute and stores; a failed store still sets the attribute', () => {
    applyTheme('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('dark');

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    applyTheme('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('dark');
    expect(warn).toHaveBeenCalledWith('Unable to store theme preference.', expect.any(Error));
  });

  it('flips dark to light and anything else to dark', () => {
    expect(flipTheme('dark')).toBe('light');
    expect(flipTheme('light')).toBe('dark');
  });
});
