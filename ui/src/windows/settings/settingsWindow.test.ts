// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const shellCalls: unknown[][] = [];
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async (cmd: string) => (cmd === 'list_fonts' ? fonts : cmd === 'cluster_password_get' ? { password: '' } : null),
  listen: async () => () => {},
  emit: async () => {},
  windowExists: async () => false,
  windowLabel: () => 'settings',
  setAlwaysOnTop: async (...a: unknown[]) => void shellCalls.push(['setAlwaysOnTop', ...a]),
  shellInfo: async () => ({ version: '2.1.9', label: 'settings', native: true }),
  appVersion: async () => '2.1.9',
}));

let fonts = [
  { name: 'DejaVu Sans Mono', mono: true },
  { name: 'DejaVu Serif', mono: false },
];

const { default: SettingsWindow } = await import('./SettingsWindow.svelte');
const { default: FontSizeButtons } = await import('../common/FontSizeButtons.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  flushSync();
};
const tabButton = (id: string) => document.querySelector<HTMLButtonElement>(`[data-tab=${id}]`)!;
const currentTab = () => document.querySelector('.tab.current')?.getAttribute('data-tab');
const sizeField = (win: string) => document.querySelector<HTMLInputElement>(`[data-font-window=${win}] input[type=number]`)!;
const familyChoice = (win: string) => document.querySelector<HTMLSelectElement>(`[data-font-window=${win}] select`)!;

let view: ReturnType<typeof mount> | null = null;
beforeEach(() => {
  localStorage.clear();
  languageStore.lang = 'en';
  shellCalls.length = 0;
  settingsStore.load();
  for (const w of ['decoder', 'entry', 'log']) settingsStore.setFont(w, { family: '', size: 0, slashedZero: false });
});
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

function open() {
  view = mount(SettingsWindow, { target: document.body });
  flushSync();
}

describe('the settings window', () => {
  it('opens on the remembered tab; any other stored value opens Station', () => {
    localStorage.setItem('zuv-rtty.settingsTab', 'foo');
    open();
    expect(currentTab()).toBe('station');
    tabButton('display').click();
    flushSync();
    expect(currentTab()).toBe('display');
    expect(localStorage.getItem('zuv-rtty.settingsTab')).toBe('display');
    unmount(view!);
    open();
    expect(currentTab()).toBe('display');
    expect(document.querySelectorAll('.tab')).toHaveLength(9);
  });

  it('pins itself and remembers the pin with its geometry', async () => {
    open();
    const pin = document.querySelector<HTMLButtonElement>('.pin')!;
    expect(pin.classList.contains('on')).toBe(false);
    pin.click();
    await settle();
    expect(pin.classList.contains('on')).toBe(true);
    expect(JSON.parse(localStorage.getItem('zuv-rtty.settingsGeom')!).onTop).toBe(true);
    expect(shellCalls).toContainEqual(['setAlwaysOnTop', 'settings', true]);
  });

  it('switching the language in the Display tab relabels the tabs at once', () => {
    localStorage.setItem('zuv-rtty.settingsTab', 'display');
    open();
    const choice = document.querySelector<HTMLSelectElement>('[data-section=display] select')!;
    choice.value = 'it';
    choice.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(tabButton('display').textContent).toBe('Aspetto');
    expect(tabButton('station').title).toBe('Operatori: nominativo, nome, QTH, locatore; frequenza a log');
    expect(localStorage.getItem('zuv-rtty.lang')).toBe('it');
  });
});

describe('the Display tab', () => {
  beforeEach(() => localStorage.setItem('zuv-rtty.settingsTab', 'display'));

  it('offers the fixed-pitch and the other fonts, and keeps an uninstalled family chosen', async () => {
    settingsStore.setFont('log', { family: 'Gone Mono' });
    open();
    await settle();
    const groups = [...familyChoice('decoder').querySelectorAll('optgroup')].map((g) => [g.label, [...g.querySelectorAll('option')].map((o) => o.value)]);
    expect(groups).toEqual([
      ['Fixed-pitch', ['DejaVu Sans Mono']],
      ['Other fonts', ['DejaVu Serif']],
    ]);
    expect(familyChoice('log').value).toBe('Gone Mono');
    expect(familyChoice('decoder').value).toBe('');
    familyChoice('entry').value = 'DejaVu Serif';
    familyChoice('entry').dispatchEvent(new Event('change', { bubbles: true }));
    expect(settingsStore.fonts.entry.family).toBe('DejaVu Serif');
  });

  it.each([
    ['20', 20, '20'],
    ['7', 0, ''],
    ['41', 0, ''],
    ['', 0, ''],
    ['12.5', 0, ''],
  ])('a size of %j stores %j and shows %j', async (typed, stored, shown) => {
    settingsStore.setFont('decoder', { size: 15 });
    open();
    await settle();
    sizeField('decoder').value = typed;
    sizeField('decoder').dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(settingsStore.fonts.decoder.size).toBe(stored);
    expect(sizeField('decoder').value).toBe(shown);
    expect(sizeField('decoder').placeholder).toBe('14');
  });

  it('draws each sample with its own window font', async () => {
    settingsStore.setFont('entry', { family: 'DejaVu Serif', size: 24, slashedZero: true });
    open();
    await settle();
    const row = document.querySelector<HTMLElement>('[data-font-window=entry]')!;
    expect(row.style.getPropertyValue('--win-font')).toBe('"DejaVu Serif", ui-monospace, Menlo, monospace');
    expect(row.style.getPropertyValue('--win-size')).toBe('24px');
    expect(row.style.getPropertyValue('--win-zero')).toBe('slashed-zero');
  });

  it('keeps working without a font list', async () => {
    fonts = 'not a list' as never;
    open();
    await settle();
    expect(familyChoice('decoder').querySelectorAll('optgroup')).toHaveLength(0);
    fonts = [{ name: 'DejaVu Sans Mono', mono: true }];
  });
});

describe('text-size buttons', () => {
  it('A+ from the default size, A− stops at 8, the tip shows the size', () => {
    view = mount(FontSizeButtons, { target: document.body, props: { window: 'decoder' } });
    flushSync();
    const [smaller, larger] = document.querySelectorAll('button');
    expect(document.querySelector('.font-size-buttons')!.getAttribute('title')).toBe('Text size: 14px');
    larger.click();
    flushSync();
    expect(settingsStore.fonts.decoder.size).toBe(15);
    expect(document.querySelector('.font-size-buttons')!.getAttribute('title')).toBe('Text size: 15px');
    settingsStore.setFont('decoder', { size: 8 });
    smaller.click();
    expect(settingsStore.fonts.decoder.size).toBe(8);
    expect(smaller.getAttribute('aria-label')).toBe('Smaller text');
  });
});
