// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

// The back end as the overlay meets it: transmissions stay on the air until the test ends them.
const sent: string[] = [];
const running: { cmd: string; end: () => void; fail: (why: string) => void }[] = [];
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push(args.text === undefined ? cmd : `${cmd} ${JSON.stringify(args.text)}`);
    if (cmd === 'transmit' || cmd === 'tx_live_start') return new Promise<void>((end, fail) => running.push({ cmd, end, fail }));
    if (cmd === 'tx_abort') running.splice(0).forEach((r) => r.end());
    return null;
  },
  listen: async () => () => {},
  emit: async () => {},
  windowLabel: () => 'main',
}));

const { default: AdHocSendOverlay } = await import('./AdHocSendOverlay.svelte');
const { macroStore } = await import('../../lib/stores/macros.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  flushSync();
};
const input = () => document.querySelector<HTMLInputElement>('[data-adhoc] input');
const key = (target: EventTarget, k: string, mods: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, code: k === 'k' ? 'KeyK' : k, bubbles: true, cancelable: true, ...mods }));
async function type(text: string) {
  const el = input()!;
  el.value += text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}
async function endAll() {
  running.splice(0).forEach((r) => r.end());
  await settle();
}

let view: ReturnType<typeof mount> | null = null;
beforeEach(async () => {
  localStorage.clear();
  sent.length = 0;
  settingsStore.myCall = 'IK2XYZ';
  macroStore.load();
  view = mount(AdHocSendOverlay, { target: document.body });
  flushSync();
});
afterEach(async () => {
  await endAll();
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

async function openWith(mode: 'word' | 'char' | 'line') {
  localStorage.setItem('zuv-rtty.adhocMode', mode);
  if (view) unmount(view);
  view = mount(AdHocSendOverlay, { target: document.body });
  flushSync();
  key(window, 'k', { ctrlKey: true });
  await settle();
}

describe('the ad-hoc send overlay', () => {
  it('keys the radio at Ctrl+K in word mode and sends words, expanded, on the space', async () => {
    await openWith('word');
    expect(sent).toEqual(['tx_live_start ""']);
    await type('cq de');
    expect(sent.slice(1)).toEqual(['tx_live_push "CQ "']);
    expect(input()!.value).toBe('DE');
    await type(' <mycall> ');
    expect(sent.slice(2)).toEqual(['tx_live_push "DE IK2XYZ "']);
    expect(input()!.value).toBe('');
    // A word without a space waits for Enter, which sends it and ends the transmission.
    await type('k');
    expect(sent).toHaveLength(3);
    key(input()!, 'Enter');
    await settle();
    expect(sent.slice(3)).toEqual(['tx_live_push "K"', 'tx_live_finish']);
  });

  it('sends every key at once in char mode, as typed', async () => {
    await openWith('char');
    await type('a');
    await type('<');
    expect(sent).toEqual(['tx_live_start ""', 'tx_live_push "A"', 'tx_live_push "<"']);
    expect(input()!.value).toBe('');
  });

  it('in line mode keys nothing at opening, sends a line with Enter and keeps a history', async () => {
    await openWith('line');
    expect(sent).toEqual([]);
    key(input()!, 'Enter');
    await settle();
    expect(sent).toEqual([]);
    await type('tu <mycall>');
    key(input()!, 'Enter');
    await settle();
    expect(sent).toEqual(['transmit "TU IK2XYZ"']);
    // Enter while a fixed text is being sent does nothing.
    await type('again');
    key(input()!, 'Enter');
    await settle();
    expect(sent).toHaveLength(1);
    await endAll();
    key(input()!, 'Enter');
    await settle();
    key(input()!, 'ArrowUp');
    key(input()!, 'ArrowUp');
    key(input()!, 'ArrowUp');
    flushSync();
    expect(input()!.value).toBe('TU <MYCALL>');
    key(input()!, 'ArrowDown');
    flushSync();
    expect(input()!.value).toBe('AGAIN');
    key(input()!, 'ArrowDown');
    flushSync();
    expect(input()!.value).toBe('');
  });

  it('Escape aborts while on the air and closes only when nothing went out; off the air it closes', async () => {
    await openWith('word');
    key(input()!, 'Escape');
    await settle();
    expect(sent).toEqual(['tx_live_start ""', 'tx_abort']);
    expect(input()).toBe(null);
    await openWith('line');
    key(input()!, 'Escape');
    await settle();
    expect(input()).toBe(null);
  });

  it('says that an error has stopped the live transmission instead of "on the air", in both languages', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openWith('word');
    await type('cq ');
    expect(document.querySelector('[data-adhoc] [data-onair]')?.textContent).toBe('● LIVE');
    running.shift()!.fail('TCI connection lost during transmission');
    await settle();
    expect(document.querySelector('[data-adhoc] [data-onair]')).toBe(null);
    expect(document.querySelector('[data-halted]')?.textContent).toBe('TX STOPPED');
    expect(input()!.placeholder).toBe('TRANSMISSION STOPPED — TYPE TO KEY UP AGAIN…');
    expect(document.querySelector('[data-adhoc] .error')?.textContent).toBe('TCI connection lost during transmission');
    languageStore.set('it');
    flushSync();
    expect(document.querySelector('[data-halted]')?.textContent).toBe('TX FERMATA');
    expect(input()!.placeholder).toBe('TRASMISSIONE FERMATA — SCRIVI PER RIPARTIRE…');
    languageStore.set('en');
    // Typing keys the radio again, and the box is on the air once more.
    await type('k');
    expect(sent.at(-1)).toBe('tx_live_start ""');
    expect(document.querySelector('[data-halted]')).toBe(null);
    logged.mockRestore();
  });

  it('keeps the caret where the operator types while it upper-cases, also after a word went out', async () => {
    // Types `text` at the caret, as a key press in the middle of the input does.
    async function typeAt(text: string) {
      const el = input()!;
      const at = el.selectionStart!;
      el.value = el.value.slice(0, at) + text + el.value.slice(el.selectionEnd!);
      el.setSelectionRange(at + text.length, at + text.length);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      await settle();
    }
    await openWith('line');
    await type('cq test');
    input()!.setSelectionRange(2, 2);
    await typeAt('x');
    expect([input()!.value, input()!.selectionStart, input()!.selectionEnd]).toEqual(['CQX TEST', 3, 3]);

    await openWith('word');
    await type('dl1abc');
    input()!.setSelectionRange(3, 3);
    await typeAt('x ');
    // "DL1X " went out; the caret stays before "ABC".
    expect([input()!.value, input()!.selectionStart]).toEqual(['ABC', 0]);
    await typeAt('q');
    expect([input()!.value, input()!.selectionStart]).toEqual(['QABC', 1]);
  });

  it('a held Ctrl+K toggles the overlay once', async () => {
    await openWith('line');
    expect(input()).not.toBe(null);
    for (let i = 0; i < 3; i++) key(window, 'k', { ctrlKey: true, repeat: true });
    await settle();
    expect(input()).not.toBe(null);
    key(window, 'k', { ctrlKey: true });
    await settle();
    expect(input()).toBe(null);
  });

  it('TX ON opens the overlay without keying again', async () => {
    localStorage.setItem('zuv-rtty.adhocMode', 'word');
    macroStore.txOn();
    await settle();
    expect(input()).not.toBe(null);
    expect(sent).toEqual(['tx_live_start ""']);
  });

  it('comes back by itself for a live transmission the page finds running, which the typing continues', async () => {
    localStorage.setItem('zuv-rtty.adhocMode', 'word');
    if (view) unmount(view);
    view = mount(AdHocSendOverlay, { target: document.body });
    flushSync();
    macroStore.held = 'live';
    await settle();
    expect(input()).not.toBe(null);
    await type('tu ');
    key(input()!, 'Enter');
    await settle();
    expect(sent).toEqual(['tx_live_push "TU "', 'tx_live_finish']);
    macroStore.held = null;
    await settle();
    // A held macro's text is not typed: no box for it.
    key(input()!, 'Escape');
    await settle();
    macroStore.held = 'text';
    await settle();
    expect(input()).toBe(null);
    macroStore.held = null;
  });
});
