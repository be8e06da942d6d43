// The colour theme: the saved choice lives under "mivor-theme-cache" ("dark", "light" or "auto"),
// and the root element's "data-theme" carries the one in force. The inline script of index.html
// applies it before the first paint; this module changes it afterwards.

export type ThemeChoice = 'auto' | 'light' | 'dark';
export const THEME_KEY = 'mivor-theme-cache';

export function savedTheme(): ThemeChoice {
  try {
    const saved = localStorage.getItem(THEME_KEY);
    return saved === 'light' || saved === 'dark' ? saved : 'auto';
  } catch {
    return 'auto';
  }
}

const systemDark = () => !!window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;

export function applyTheme(choice: ThemeChoice) {
  const dark = choice === 'dark' || (choice === 'auto' && systemDark());
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
}

export function chooseTheme(choice: ThemeChoice) {
  try {
    localStorage.setItem(THEME_KEY, choice);
  } catch {
    // Storage refused: the choice holds for this page only.
  }
  applyTheme(choice);
}

// "auto" follows the system while the page is open.
export function followSystemTheme() {
  window.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', () => {
    if (savedTheme() === 'auto') applyTheme('auto');
  });
}
