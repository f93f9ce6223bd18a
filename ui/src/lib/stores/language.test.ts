// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LANG_KEY, LanguageStore, browserLanguage, initialLanguage } from './language.svelte';

beforeEach(() => {
  localStorage.clear();
  document.documentElement.lang = 'en';
});
afterEach(() => {
  vi.restoreAllMocks();
});

function storageEvent(key: string | null, newValue: string | null) {
  window.dispatchEvent(new StorageEvent('storage', { key, newValue }));
}

describe('initial language', () => {
  it.each([
    ['it-IT', 'it'],
    ['IT', 'it'],
    ['it', 'it'],
    ['en-GB', 'en'],
    ['fr', 'en'],
    ['', 'en'],
    [null, 'en'],
  ])('browser language %j gives %s', (nav, want) => {
    expect(browserLanguage(() => nav)).toBe(want);
    expect(initialLanguage(() => nav)).toBe(want);
  });

  it('falls back to English when the browser language cannot be read', () => {
    expect(
      initialLanguage(() => {
        throw new Error('no navigator');
      }),
    ).toBe('en');
  });

  it.each([
    ['it', 'en-US', 'it'],
    ['en', 'it-IT', 'en'],
    ['de', 'it-IT', 'it'],
    ['', 'it-IT', 'it'],
    ['IT', 'en-US', 'en'],
    ['de', 'fr', 'en'],
  ])('stored %j with browser %s gives %s', (stored, nav, want) => {
    localStorage.setItem(LANG_KEY, stored);
    expect(initialLanguage(() => nav)).toBe(want);
  });

  it('is not written to storage', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const store = new LanguageStore(initialLanguage(() => 'it-IT'));
    expect(store.lang).toBe('it');
    expect(setItem).not.toHaveBeenCalled();
    expect(localStorage.getItem(LANG_KEY)).toBeNull();
  });

  it('ignores storage that cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(initialLanguage(() => 'it-CH')).toBe('it');
  });
});

describe('set, toggle and pickText', () => {
  it('stores the language and labels the document', () => {
    const store = new LanguageStore('en');
    store.set('it');
    expect(store.lang).toBe('it');
    expect(localStorage.getItem(LANG_KEY)).toBe('it');
    expect(document.documentElement.lang).toBe('it');
    expect(store.pickText('Connetti', 'Connect')).toBe('Connetti');
    store.toggle();
    expect(store.lang).toBe('en');
    expect(localStorage.getItem(LANG_KEY)).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(store.pickText('Connetti', 'Connect')).toBe('Connect');
  });

  it('switches even when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    const store = new LanguageStore('en');
    expect(() => store.set('it')).not.toThrow();
    expect(store.lang).toBe('it');
    expect(document.documentElement.lang).toBe('it');
  });
});

describe('follow', () => {
  it('takes a language switched in another window without writing it again', () => {
    const store = new LanguageStore('it');
    store.follow();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    storageEvent(LANG_KEY, 'en');
    expect(store.lang).toBe('en');
    expect(setItem).not.toHaveBeenCalled();
    storageEvent(LANG_KEY, 'it');
    expect(store.lang).toBe('it');
  });

  it.each([
    [LANG_KEY, 'de'],
    [LANG_KEY, ''],
    [LANG_KEY, null],
    ['zuv-rtty.settings', 'en'],
    [null, null],
  ])('ignores key %j with value %j', (key, value) => {
    const store = new LanguageStore('it');
    store.follow();
    storageEvent(key, value);
    expect(store.lang).toBe('it');
  });

  it('registers only once', () => {
    const add = vi.spyOn(window, 'addEventListener');
    const store = new LanguageStore('it');
    store.follow();
    store.follow();
    expect(add.mock.calls.filter(([type]) => type === 'storage')).toHaveLength(1);
  });
});
