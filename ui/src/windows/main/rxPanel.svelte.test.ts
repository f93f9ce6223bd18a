// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const sent: string[] = [];
const handlers = new Map<string, (e: { payload: unknown }) => void>();
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push(`${cmd} ${JSON.stringify(args)}`);
    if (cmd === 'get_rtty_config') return { mark_hz: 2125, space_hz: 2295, baud: 45.45, tx_mark_hz: 2125, tx_space_hz: 2295, squelch: 65 };
    if (cmd === 'scp_contains_any') return null;
    return null;
  },
  listen: async (event: string, handler: (e: { payload: unknown }) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  },
  emit: async () => {},
  windowLabel: () => 'main',
}));

const { default: RxPanel } = await import('./RxPanel.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');
const { EMPTY_RIG } = await import('../../lib/stores/rigView.svelte');
const { rxFilter } = await import('../../lib/stores/radio.svelte');
const { DRAW_INTERVAL_MS } = await import('../../lib/windows/drawClock');

// Decoded text is shown at the window's next drawing tick.
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(DRAW_INTERVAL_MS + 40);
  else await new Promise((r) => setTimeout(r, DRAW_INTERVAL_MS + 40));
  flushSync();
};
const of = (cmd: string) => sent.filter((s) => s.startsWith(`${cmd} `));

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

describe('the receive panel', () => {
  it('sends the receive settings once loaded and again on change, and takes the tones once', async () => {
    localStorage.setItem('zuv-rtty.settings', JSON.stringify({ myCall: 'IK2XYZ', squelch: 40, nb: false }));
    settingsStore.load();
    view = mount(RxPanel, { target: document.body, props: { rig: { ...EMPTY_RIG, freq: 7040000, mode: 'digl' } } });
    await settle();
    expect(of('set_rtty_squelch')).toEqual(['set_rtty_squelch {"squelch":40}']);
    expect(of('set_dx_filter')).toEqual(['set_dx_filter {"on":true}']);
    expect(of('set_noise_blanker')).toEqual(['set_noise_blanker {"on":false}']);
    expect(of('set_auto_notch')).toEqual(['set_auto_notch {"on":true}']);
    expect(of('set_own_calls')).toEqual(['set_own_calls {"calls":["IK2XYZ"]}']);
    expect(of('get_rtty_config')).toHaveLength(1);
    document.querySelector<HTMLButtonElement>('.sq button')!.click();
    await settle();
    expect(of('set_rtty_squelch').at(-1)).toBe('set_rtty_squelch {"squelch":65}');
  });

  it('shows decoded text as text, FILTER keeping only clean lines; clear empties both panes', async () => {
    settingsStore.load();
    view = mount(RxPanel, { target: document.body, props: { rig: { ...EMPTY_RIG } } });
    await settle();
    handlers.get('rtty')!({ payload: '<b>CQ</b> DE IK2XYZ\n' });
    handlers.get('rtty:dx')!({ payload: 'RYRY' });
    await settle();
    const std = document.querySelector('[data-pane=std] .text')!;
    expect(std.textContent).toBe('<b>CQ</b> DE IK2XYZ\n');
    expect(std.querySelector('b')).toBe(null);
    expect([...std.querySelectorAll('[data-call]')].map((c) => c.textContent)).toEqual(['IK2XYZ']);
    document.querySelector<HTMLInputElement>('[data-filter]')!.click();
    flushSync();
    handlers.get('rtty')!({ payload: 'ETE TTE\nTU 5NN 001\nEE' });
    await settle();
    expect(std.textContent).toBe('<b>CQ</b> DE IK2XYZ\nTU 5NN 001\nEE');
    [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === 'clear')!.click();
    flushSync();
    expect(std.textContent).toBe('');
    expect(document.querySelector('[data-pane=dx] .text')!.textContent).toBe('');
  });

  it('shows a station\'s CR LF as one line break in both panes, with FILTER off and on', async () => {
    settingsStore.load();
    view = mount(RxPanel, { target: document.body, props: { rig: { ...EMPTY_RIG } } });
    await settle();
    for (const chunk of ['CQ TEST\n', '\nDE IK2XYZ\r', '\n']) {
      handlers.get('rtty')!({ payload: chunk });
      handlers.get('rtty:dx')!({ payload: chunk });
    }
    await settle();
    const std = document.querySelector('[data-pane=std] .text')!;
    const dx = document.querySelector('[data-pane=dx] .text')!;
    expect(std.textContent).toBe('CQ TEST\nDE IK2XYZ\n');
    expect(dx.textContent).toBe('CQ TEST\nDE IK2XYZ\n');
    document.querySelector<HTMLInputElement>('[data-filter]')!.click();
    flushSync();
    handlers.get('rtty')!({ payload: 'TU 5NN\r' });
    handlers.get('rtty')!({ payload: '\n\nQRZ TEST\n\n' });
    await settle();
    expect(std.textContent).toBe('CQ TEST\nDE IK2XYZ\nTU 5NN\nQRZ TEST\n');
  });

  it('stores the history length typed into its field; an emptied field keeps the length', async () => {
    settingsStore.load();
    view = mount(RxPanel, { target: document.body, props: { rig: { ...EMPTY_RIG } } });
    await settle();
    const field = document.querySelector<HTMLInputElement>('input.history')!;
    const change = (text: string) => {
      field.value = text;
      field.dispatchEvent(new Event('change', { bubbles: true }));
      flushSync();
    };
    change('300');
    expect([settingsStore.decodeHistoryLines, field.value]).toEqual([300, '300']);
    change('');
    expect([settingsStore.decodeHistoryLines, field.value]).toEqual([300, '300']);
    change('5');
    expect([settingsStore.decodeHistoryLines, field.value]).toEqual([20, '20']);
  });

  it('feeds every rig update to the filter controller: a band change resets the filter after 1 s', async () => {
    vi.useFakeTimers();
    try {
      settingsStore.load();
      // Like the rig view, every update is a new object.
      let rig = $state({ ...EMPTY_RIG, freq: 7040000, mode: 'digl' });
      view = mount(RxPanel, { target: document.body, props: { get rig() { return rig; } } });
      await settle();
      rig = { ...rig, freq: 14080000 };
      flushSync();
      sent.length = 0;
      await vi.advanceTimersByTimeAsync(1100);
      expect(rxFilter.width).toBe(500);
      expect(sent.some((s) => s.startsWith('tci_send {"raw":"rx_filter_band:0,'))).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
