// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const dialogs: unknown[] = [];
let picked: unknown = null;
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async () => null,
  listen: async () => () => {},
  emit: async () => {},
  openDialog: async (options: unknown) => {
    dialogs.push(options);
    return picked;
  },
  windowLabel: () => 'settings',
}));

const { default: RecFolderRow } = await import('./RecFolderRow.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  flushSync();
};

describe('the REC folder row', () => {
  it('shows the default folder, takes a picked one without its blanks, and goes back to the default', async () => {
    languageStore.set('it');
    settingsStore.recFolder = '';
    view = mount(RecFolderRow, { target: document.body });
    flushSync();
    const path = () => document.querySelector('[data-rec-folder-path]')!.textContent;
    expect(path()).toBe('Documents/ZUV-RTTY Recordings');
    expect(document.querySelector('[data-rec-folder-default]')).toBeNull();
    picked = '  /srv/rec  ';
    document.querySelector<HTMLButtonElement>('button')!.click();
    await settle();
    expect(dialogs).toEqual([{ title: 'Cartella delle registrazioni REC', directory: true, multiple: false }]);
    expect(settingsStore.recFolder).toBe('/srv/rec');
    expect(path()).toBe('/srv/rec');
    picked = null; // cancelled: nothing changes
    document.querySelector<HTMLButtonElement>('button')!.click();
    await settle();
    expect(settingsStore.recFolder).toBe('/srv/rec');
    document.querySelector<HTMLButtonElement>('[data-rec-folder-default]')!.click();
    flushSync();
    expect(settingsStore.recFolder).toBe('');
    expect(path()).toBe('Documents/ZUV-RTTY Recordings');
  });
});
