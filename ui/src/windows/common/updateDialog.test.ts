import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  // The operator's sites.json names another update site than the program's default.
  invoke: async (cmd: string) =>
    cmd === 'reference_sites'
      ? { scp: 'https://scp.example.net', cty: 'https://cty.example.net', callHistory: 'https://ch.example.net/dozuvoz/', update: 'https://updates.example.net' }
      : null,
  listen: async () => () => {},
  emit: async () => {},
  windowLabel: () => 'settings',
}));

const { default: UpdateDialog } = await import('./UpdateDialog.svelte');
const { default: UpdateRows } = await import('../settings/UpdateRows.svelte');
const { updateStore } = await import('../../lib/stores/update.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');

const INFO = {
  version: '2.2.0',
  current: '2.1.9',
  notesEn: 'Faster skimmer',
  notesIt: 'Skimmer più veloce',
  url: 'https://dl.example.net/ZUV-RTTY_2.2.0_linux-x64.tar.gz',
  size: 10485760,
  sha256: '',
};

let views: ReturnType<typeof mount>[] = [];
afterEach(() => {
  for (const v of views) unmount(v);
  views = [];
  document.body.innerHTML = '';
  Object.assign(updateStore, { phase: 'idle', info: null, open: false, error: null, done: 0, total: 0, whatsNewError: null });
});

function show(state: Partial<typeof updateStore>, lang: 'it' | 'en' = 'en') {
  languageStore.set(lang);
  Object.assign(updateStore, { open: true, ...state });
  views.push(mount(UpdateDialog, { target: document.body }));
  flushSync();
  return document.querySelector<HTMLElement>('[role="dialog"]');
}
const text = (el: Element | null) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();

describe('the update dialog', () => {
  it.each([
    [
      'en',
      'New version available',
      'ZUV-RTTY 2.2.0 (you have 2.1.9)',
      'The installer is downloaded from dl.example.net and checked; ZUV-RTTY then closes, installs the new version and starts again.',
      ['Download and install now', 'Later'],
    ],
    [
      'it',
      'Nuova versione disponibile',
      'ZUV-RTTY 2.2.0 (hai la 2.1.9)',
      "L'installer viene scaricato da dl.example.net e verificato; poi ZUV-RTTY si chiude, installa la nuova versione e riparte.",
      ['Scarica e installa ora', 'Più tardi'],
    ],
  ] as const)('offers a new version (%s) with both languages\' notes', (lang, heading, line, note, buttons) => {
    const d = show({ phase: 'available', info: INFO }, lang);
    expect(d?.getAttribute('aria-label')).toBe(lang === 'it' ? 'Aggiornamento ZUV-RTTY' : 'ZUV-RTTY update');
    expect(text(d?.querySelector('h2') ?? null)).toBe(heading);
    expect(text(d!.querySelectorAll('p')[0])).toBe(line);
    expect(d?.querySelector('pre')?.textContent).toBe('Faster skimmer\n\nSkimmer più veloce');
    expect(text(d!.querySelector('.note'))).toBe(note);
    expect([...d!.querySelectorAll('button')].map((b) => b.textContent)).toEqual(buttons);
  });

  it('shows no notes block when both notes are blank', () => {
    const d = show({ phase: 'available', info: { ...INFO, notesEn: ' ', notesIt: '' } });
    expect(d?.querySelector('pre')).toBeNull();
  });

  it('shows the download without a button: heading, bar and figures', () => {
    const d = show({ phase: 'downloading', info: INFO, done: 3145728, total: 10485760 }, 'it');
    expect(text(d!.querySelector('h2'))).toBe('Scaricamento di ZUV-RTTY 2.2.0…');
    expect(text(d!.querySelector('[data-update-progress]'))).toBe('3.0 / 10.0 MB · 30%');
    expect((d!.querySelector('.fill') as HTMLElement).style.width).toBe('30%');
    expect(d!.querySelectorAll('button')).toHaveLength(0);
  });

  it.each([
    ['installing', 'en', 'Installing…', 'ZUV-RTTY is closing now. The new version takes its place and starts by itself in a few seconds.'],
    ['installing', 'it', 'Installazione…', 'ZUV-RTTY ora si chiude. La nuova versione prende il suo posto e parte da sola in pochi secondi.'],
    ['uptodate', 'en', 'ZUV-RTTY is up to date', 'No newer release on updates.example.net/dozuvoz/.'],
    ['uptodate', 'it', 'ZUV-RTTY è aggiornato', 'Nessuna versione più recente su updates.example.net/dozuvoz/.'],
    ['error', 'en', 'Update not possible', 'You can download the new version from updates.example.net/dozuvoz/.'],
    ['error', 'it', 'Aggiornamento non possibile', 'Puoi scaricare la nuova versione da updates.example.net/dozuvoz/.'],
  ] as const)('phase %s (%s): %s', async (phase, lang, heading, body) => {
    const d = show({ phase, info: INFO, error: 'downloaded file is damaged (SHA-256 mismatch)' }, lang);
    await vi.waitFor(() => expect(text(d)).toContain(body));
    expect(text(d!.querySelector('h2'))).toBe(heading);
    expect(text(d)).not.toContain('Windows');
    if (phase === 'error') expect(text(d!.querySelector('.error'))).toBe('downloaded file is damaged (SHA-256 mismatch)');
    expect(d!.querySelectorAll('button')).toHaveLength(phase === 'installing' ? 0 : 1);
  });

  it('ignores a click on the backdrop and Escape; "Close" closes it', () => {
    show({ phase: 'uptodate' });
    document.querySelector<HTMLElement>('[data-update-dialog]')!.click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    document.querySelector<HTMLButtonElement>('[data-update-close]')!.click();
    flushSync();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(updateStore.phase).toBe('idle');
  });
});

describe('the update rows', () => {
  it('"Check now" reads "Checking…" and is disabled while checking and downloading; a failed "What\'s new" shows', async () => {
    languageStore.set('en');
    views.push(mount(UpdateRows, { target: document.body }));
    flushSync();
    // The start-up check's tooltip names the configured update site.
    await vi.waitFor(() => expect(document.querySelector('[data-update-rows] label')?.getAttribute('title')).toContain('updates.example.net/dozuvoz/'));
    const button = document.querySelector<HTMLButtonElement>('[data-check-now]')!;
    expect([button.textContent, button.disabled]).toEqual(['Check now', false]);
    updateStore.phase = 'checking';
    flushSync();
    expect([button.textContent, button.disabled]).toEqual(['Checking…', true]);
    updateStore.phase = 'downloading';
    flushSync();
    expect(button.disabled).toBe(true);
    updateStore.whatsNewError = 'WHATS-NEW.txt not found';
    flushSync();
    expect(document.querySelector('[data-whats-new-error]')?.textContent).toBe('WHATS-NEW.txt not found');
  });
});
