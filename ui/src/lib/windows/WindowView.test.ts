import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import WindowView from './WindowView.svelte';
import { LANG_KEY, languageStore } from '../stores/language.svelte';

vi.mock('../shell/shell', async (real) => ({
  ...(await real<typeof import('../shell/shell')>()),
  appVersion: () => Promise.resolve('2.1.9'),
}));

afterEach(() => {
  document.body.innerHTML = '';
  localStorage.clear();
});

describe('a window view built with pickText', () => {
  it('redraws when another window switches the language, and switches all windows from its buttons', async () => {
    languageStore.lang = 'it';
    const view = mount(WindowView, { target: document.body, props: { label: 'settings' } });
    flushSync();
    const title = () => document.querySelector('h1')?.textContent;
    expect(title()).toBe('ZUV-RTTY Impostazioni');

    window.dispatchEvent(new StorageEvent('storage', { key: LANG_KEY, newValue: 'en' }));
    flushSync();
    expect(title()).toBe('ZUV-RTTY Settings');
    expect(document.querySelector('button.on')?.textContent).toBe('EN');

    const it_ = [...document.querySelectorAll('button')].find((b) => b.textContent === 'IT')!;
    it_.click();
    flushSync();
    expect(title()).toBe('ZUV-RTTY Impostazioni');
    expect(localStorage.getItem(LANG_KEY)).toBe('it');
    expect(document.documentElement.lang).toBe('it');

    await Promise.resolve();
    flushSync();
    expect(document.querySelector('.version')?.textContent).toBe('v2.1.9');
    unmount(view);
  });
});
