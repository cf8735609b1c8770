// The colour theme: kept in local storage and mirrored on the root element,
// where the stylesheet's dark overrides and the diagram renderer read it.
export type Theme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'murtavine.theme';
export const THEME_ATTRIBUTE = 'data-theme';

/** Only the exact text "dark" is dark; anything else, absence included, is light. */
export function readStoredTheme(): Theme {
  if (typeof window === 'undefined' || typeof document === 'undefined') return 'light';
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY) === 'dark' ? 'dark' : 'light';
  } catch (error) {
    console.warn('Unable to read stored theme preference.', error);
    return 'light';
  }
}

/** Sets the root attribute first, so a failed write still shows the theme. */
export function applyTheme(theme: Theme): void {
  if (typeof document !== 'undefined') {
    document.documentElement.setAttribute(THEME_ATTRIBUTE, theme);
  }
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch (error) {
    console.warn('Unable to store theme preference.', error);
  }
}

export const flipTheme = (theme: Theme): Theme => (theme === 'dark' ? 'light' : 'dark');
