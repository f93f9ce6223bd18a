// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const sent: string[] = [];
const emitted: [string, unknown][] = [];
const handlers = new Map<string, ((e: { payload: unknown }) => void)[]>();
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push(`${cmd} ${JSON.stringify(args)}`);
    if (cmd === 'tci_status') return [{ kind: 'connected', url: 'ws://x', ready: true }, { freq: 14080000, mode: 'digl', ptt: false }];
    if (cmd === 'log_open') return { meta: { id: 'log-1', name: 'Test', created: 1 }, qsos: [qso({ call: 'DJ5MW', band: '20m' }), qso({ call: 'K1AR', band: '40m' })] };
    if (cmd === 'log_list') return { logs: [] };
    return null;
  },
  listen: async (event: string, handler: (e: { payload: unknown }) => void) => {
    handlers.set(event, [...(handlers.get(event) ?? []), handler]);
    return () => handlers.set(event, (handlers.get(event) ?? []).filter((h) => h !== handler));
  },
  emit: async (event: string, payload: unknown) => {
    emitted.push([event, payload]);
  },
  windowLabel: () => 'bandmap',
  setAlwaysOnTop: async (label: string, on: boolean) => {
    sent.push(`setAlwaysOnTop ${label} ${on}`);
  },
}));

const { qso } = await import('../../lib/log/testQsos');
const { default: BandmapWindow } = await import('./BandmapWindow.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');

const fire = (event: string, payload: unknown) => (handlers.get(event) ?? []).forEach((h) => h({ payload }));
// The window takes its stations and places them on the radio at its own pace: a settled window
// has run what waited.
const settle = async () => {
  for (let round = 0; round < 3; round++) {
    for (let i = 0; i < 20; i++) await Promise.resolve();
    flushSync();
    vi.advanceTimersByTime(1000);
  }
  flushSync();
};
const rows = () => [...document.querySelectorAll<HTMLButtonElement>('[data-list] .row')];
const rowText = () => rows().map((r) => [...r.querySelectorAll('span')].map((s) => s.textContent).join(' '));
const spots = () => sent.filter((s) => s.startsWith('radio_spot'));
const state = (over: Record<string, unknown> = {}) => ({
  freqMode: 'mark',
  txMarkHz: 2125,
  rxMarkHz: 2125,
  offsetAuto: false,
  offsetHz: 2125,
  own: ['IK2XYZ'],
  skim: null,
  split: false,
  ...over,
});

// The scale measures itself; jsdom lays nothing out.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 400 });
Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });

let view: ReturnType<typeof mount> | null = null;
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  localStorage.clear();
  languageStore.set('en');
  sent.length = 0;
  emitted.length = 0;
  handlers.clear();
  view = mount(BandmapWindow, { target: document.body });
  await settle();
});
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('the band-map window', () => {
  it('asks the main window for its state and lists the decoders\' stations at their radio frequency', async () => {
    expect(emitted).toContainEqual(['zuv:bandmap-hello', null]);
    fire('zuv:bandmap-state', state());
    // DIGL, carrier offset 2125: a tone of 1125 Hz is 1000 Hz above the dial.
    fire('signal:spot', { audio_hz: 1125, mark_hz: 1125, space_hz: 1295, call: 'K1AR', timestamp_ms: 1, sure: true, heard_as: 'K1AR' });
    fire('signal:spot', { audio_hz: 2125, mark_hz: 2125, space_hz: 2295, call: 'IK2XYZ/P', timestamp_ms: 1, sure: true, heard_as: '' });
    fire('signal:spot', { audio_hz: 3125, mark_hz: 3125, space_hz: 3295, call: 'N2IC', timestamp_ms: 1, sure: false, heard_as: 'N2IG' });
    await settle();
    expect(rowText()).toEqual(['14079.0 N2IC 0s', '14081.0 K1AR 0s']);
    expect(rows()[0].title).toBe('N2IC · heard 1× · 14.079.000 · uncertain: read N2IG, SCP suggests N2IC\nClick: load + QSY · right-click: remove');
    expect(document.querySelector('[data-count]')!.textContent).toBe('2');
    // Both go to the radio's panorama.
    expect(spots()).toEqual([
      'radio_spot {"owner":"bandmap","call":"N2IC","hz":14079000,"color":6086778,"text":"RTTY"}',
      'radio_spot {"owner":"bandmap","call":"K1AR","hz":14081000,"color":6086778,"text":"RTTY"}',
    ]);
    // A click picks (Ctrl: QSY), a right click removes (and takes the spot off the radio).
    rows()[1].dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    expect(emitted.at(-1)).toEqual(['zuv:bandmap-pick', { call: 'K1AR', rfHz: 14081000, qsy: true }]);
    rows()[1].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    await settle();
    expect(rowText()).toEqual(['14079.0 N2IC 0s']);
    expect(spots().at(-1)).toBe('radio_spot_delete {"owner":"bandmap","call":"K1AR"}');
    // A retract of the call as heard removes it.
    fire('signal:retract', { audio_hz: 3125, call: 'N2IG' });
    await settle();
    expect(rows()).toHaveLength(0);
    expect(document.querySelector('[data-list] .empty')!.textContent).toContain('No stations yet.');
  });

  it('with the skimmer on: skimmer stations replace the decoders\' and the badge shows the segment', async () => {
    fire('zuv:bandmap-state', state({ freqMode: 'dial', skim: { width: 50, loHz: 14070000, hiHz: 14120000 } }));
    fire('skimmer:slots', 14);
    fire('signal:spot', { audio_hz: 1125, call: 'K1AR', sure: true, timestamp_ms: 1, heard_as: 'K1AR' });
    fire('skimmer:spot', { rf_hz: 14091234.4, call: 'K5ZD', sure: true, heard_as: 'K5ZD', timestamp_ms: 1 });
    await settle();
    // Dial mode: the dial that puts the station on the transmit mark (DIGL: rf + 2125 - 2125).
    expect(rowText()).toEqual(['14091.2 K5ZD 0s']);
    const badge = document.querySelector<HTMLElement>('[data-skimmer-badge]')!;
    expect(badge.textContent).toBe('SKIMMER 50K');
    expect(badge.title).toBe('SKIMMER on 14070.0–14120.0 kHz: only the stations calling CQ / TEST / QRZ. 14 decoders running.');
    expect(spots().at(-1)).toBe('radio_spot {"owner":"bandmap","call":"K5ZD","hz":14091234,"color":6086778,"text":"RTTY SKIMMER"}');
    // A radio that went away has no panorama: the spots are taken back, the list stays.
    fire('tci:state', { kind: 'disconnected' });
    await settle();
    expect(spots().at(-1)).toBe('radio_spot_delete {"owner":"bandmap","call":"K5ZD"}');
    expect(rows()).toHaveLength(1);
    languageStore.set('it');
    flushSync();
    expect(rows()[0].title).toContain('Clic: carica + QSY, TX e RX (SIMPLEX DIGL 300 Hz) · tasto destro: togli');
    expect(document.querySelector('[data-list] .head')!.textContent).toContain('kHz dial');
  });

  it('shows outside texts as text; cluster spots need the band\'s 100 kHz segment and hide behind decoded calls', async () => {
    fire('zuv:bandmap-state', state());
    fire('signal:spot', { audio_hz: 1125, call: 'K1AR', sure: true, timestamp_ms: 1, heard_as: 'K1AR' });
    fire('cluster:spot', { spotter: 'W3LPL', freq_hz: 14081500, call: 'K1AR', comment: 'x', utc: '1200' });
    fire('cluster:spot', { spotter: '<b>DL</b>', freq_hz: 14085000, call: 'DJ5MW', comment: '<img src=x onerror=alert(1)>', utc: '1200' });
    fire('cluster:spot', { spotter: 'W3LPL', freq_hz: 14200000, call: 'OH2BH', comment: 'SSB?', utc: '1200' });
    await settle();
    expect(rowText()).toEqual(['14081.0 K1AR 0s', '14085.0 DJ5MW 0s']);
    const cluster = rows()[1];
    expect(cluster.dataset.source).toBe('cluster');
    expect(cluster.title).toContain('DX cluster: de <b>DL</b> <img src=x onerror=alert(1)>');
    expect(document.querySelector('img, b')).toBe(null);
    expect(document.querySelector('[data-cluster-dot]')).not.toBe(null);
    // DJ5MW is in the log on this band (red), K1AR on another.
    expect(cluster.style.color).toBe('rgb(248, 113, 113)');
    expect(rows()[0].title).toContain(' · worked on another band\n');
    expect(spots().at(-1)).toBe('radio_spot {"owner":"bandmap","call":"DJ5MW","hz":14085000,"color":16734800,"text":"RTTY CLUSTER de <b>DL</b>"}');
    // "skimmer" shows the decoders only; "clear" then empties their list and leaves the cluster's.
    const source = document.querySelector<HTMLSelectElement>('[data-option=source]')!;
    source.value = 'skim';
    source.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(rowText()).toEqual(['14081.0 K1AR 0s']);
    document.querySelector<HTMLButtonElement>('[data-button=clear]')!.click();
    source.value = 'both';
    source.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(rowText()).toEqual(['14081.5 K1AR 0s', '14085.0 DJ5MW 0s']);
    expect(JSON.parse(localStorage.getItem('zuv-rtty.bandmapPrefs')!)).toMatchObject({ source: 'both' });
  });

  it('a burst of 20 000 cluster spots: the newest 5000 stations are kept and shown, the list draws the rows in view', async () => {
    fire('zuv:bandmap-state', state());
    const callOf = (n: number) => `W${n % 10}${String.fromCharCode(65 + (Math.floor(n / 10) % 26), 65 + (Math.floor(n / 260) % 26), 65 + (Math.floor(n / 6760) % 26))}`;
    // Every call once, each 1 Hz above the one before: the newest are the highest.
    for (let n = 0; n < 20_000; n++) fire('cluster:spot', { spotter: 'SIM', freq_hz: 14_080_000 + n, call: callOf(n), comment: 'RTTY', utc: '1200' });
    await settle();
    expect(document.querySelector('[data-count]')!.textContent).toBe('5000');
    expect(document.querySelector('[data-list] [data-rows]')!.getAttribute('data-rows')).toBe('5000');
    // The view (400 px here) and a few rows on either side, lowest frequency first.
    expect(rows().length).toBeLessThan(50);
    expect(rowText()[0]).toBe(`14095.0 ${callOf(15_000)} 0s`);
    expect(document.querySelector('[data-cluster-dot]')).not.toBe(null);
    const model = (globalThis as { zuvBandmap?: { cluster: readonly { call: string }[] } }).zuvBandmap!;
    const kept = new Set(model.cluster.map((e) => e.call));
    expect([0, 14_999, 15_000, 19_999].map((n) => kept.has(callOf(n)))).toEqual([false, false, true, true]);
    // The radio ends with the shown stations on its panorama.
    const onRadio = new Set<string>();
    for (const t of spots()) {
      const { call } = JSON.parse(t.slice(t.indexOf(' ') + 1));
      if (t.startsWith('radio_spot ')) onRadio.add(call);
      else onRadio.delete(call);
    }
    expect([...onRadio].sort()).toEqual([...kept].sort());
  });

  it('the scale view: labels at their frequencies, a drag tunes the radio', async () => {
    fire('zuv:bandmap-state', state());
    fire('signal:spot', { audio_hz: 1125, call: 'K1AR', sure: true, timestamp_ms: 1, heard_as: 'K1AR' });
    document.querySelector<HTMLButtonElement>('[data-view=scale]')!.click();
    await settle();
    const scale = document.querySelector<HTMLElement>('[data-scale]')!;
    expect(scale.dataset.centre).toBe('14080000');
    expect(document.querySelector('[data-centre-text]')!.textContent).toBe('14080.00');
    expect([...scale.querySelectorAll('.label')].map((l) => l.textContent)).toEqual(['K1AR0s']);
    document.querySelector<HTMLButtonElement>('[data-zoom=in]')!.click();
    await settle();
    expect(scale.dataset.zoom).toBe('3');
    // The wheel zooms too (and is consumed): down coarser, up finer; the choice is remembered.
    const wheel = new WheelEvent('wheel', { deltaY: 120, cancelable: true });
    scale.dispatchEvent(wheel);
    await settle();
    expect([scale.dataset.zoom, wheel.defaultPrevented]).toEqual(['4', true]);
    scale.dispatchEvent(new WheelEvent('wheel', { deltaY: -120, cancelable: true }));
    await settle();
    expect(scale.dataset.zoom).toBe('3');
    expect(JSON.parse(localStorage.getItem('zuv-rtty.bandmapPrefs')!)).toMatchObject({ view: 'scale', zoom: 3 });
    // 10 px down at 6 Hz per pixel: 60 Hz lower, sent centred at the release.
    const at = (type: string, y: number, buttons = type === 'pointerup' ? 0 : 1) =>
      scale.dispatchEvent(Object.assign(new MouseEvent(type, { bubbles: true, clientY: y, button: 0, buttons }), { pointerId: 1 }));
    // A press released outside before the drag began (its release never reached the scale): a
    // later hover with no button held tunes nothing.
    at('pointerdown', 100);
    at('pointermove', 102);
    at('pointermove', 180, 0);
    at('pointermove', 220, 0);
    await settle();
    expect(sent.filter((s) => s.startsWith('set_freq'))).toEqual([]);
    at('pointerdown', 100);
    at('pointermove', 110);
    at('pointerup', 110);
    await settle();
    expect(sent.filter((s) => s.startsWith('set_freq'))).toEqual(['set_freq {"hz":14079940,"center":false}', 'set_freq {"hz":14079940,"center":true}']);
  });
});
