// The interface language, one for all windows of the program. It is kept in local storage; a
// switch in one window reaches the others through the browser's storage event, without the shell.

export type Lang = 'it' | 'en';
export const LANG_KEY = 'zuv-rtty.lang';

function isLang(v: unknown): v is Lang {
  return v === 'it' || v === 'en';
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Language of the browser: "it" when its language begins with "it" (any case), else "en". */
export function browserLanguage(read: () => string | null | undefined = () => navigator.language): Lang {
  try {
    return (read() ?? '').toLowerCase().startsWith('it') ? 'it' : 'en';
  } catch {
    return 'en';
  }
}

/** The stored language when it is "it" or "en", else the browser's. Nothing is written. */
export function initialLanguage(read?: () => string | null | undefined): Lang {
  let stored: string | null = null;
  try {
    stored = storage()?.getItem(LANG_KEY) ?? null;
  } catch {
    stored = null;
  }
  return isLang(stored) ? stored : browserLanguage(read);
}

export class LanguageStore {
  lang = $state<Lang>('en');
  #following = false;

  constructor(lang: Lang = initialLanguage()) {
    this.lang = lang;
  }

  /** Switches this window and, through local storage, every other open window. */
  set(lang: Lang): void {
    this.lang = lang;
    try {
      storage()?.setItem(LANG_KEY, lang);
    } catch {
      // A window without storage still switches itself.
    }
    try {
      document.documentElement.lang = lang;
    } catch {
      // No document: nothing to label.
    }
  }

  toggle(): void {
    this.set(this.lang === 'it' ? 'en' : 'it');
  }

  /** Follows switches made in other windows; only the first call registers. */
  follow(): void {
    if (this.#following || typeof window === 'undefined') return;
    this.#following = true;
    window.addEventListener('storage', (e: StorageEvent) => {
      if (e.key === LANG_KEY && isLang(e.newValue)) this.lang = e.newValue;
    });
  }

  /** The Italian text when the language is Italian, else the English one. */
  pickText(it: string, en: string): string {
    return this.lang === 'it' ? it : en;
  }
}

export const languageStore = new LanguageStore();
languageStore.follow();

/** The text of the current interface language; reactive inside components. */
export function pickText(it: string, en: string): string {
  return languageStore.pickText(it, en);
}
