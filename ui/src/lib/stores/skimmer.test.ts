import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSkimSegs } from '../settings/defaults';
import { skimSegHz } from '../settings/derived';
import { segmentIsBad } from '../settings/skimSegments';
import { SkimmerStore, segmentMiddle, type SkimmerDeps } from './skimmer.svelte';

interface Fake {
  store: SkimmerStore;
  sent: string[];
  slots: (n: unknown) => void;
  split: { on: boolean };
  fail: Map<string, string>;
  segs: ReturnType<typeof defaultSkimSegs>;
}

function fake(over: Partial<SkimmerDeps> = {}): Fake {
  const sent: string[] = [];
  const fail = new Map<string, string>();
  const split = { on: false };
  const segs = defaultSkimSegs();
  let slotHandler: (e: { payload: unknown }) => void = () => {};
  const run = async (what: string) => {
    sent.push(what);
    const why = fail.get(what.split(' ')[0]);
    if (why) throw why;
  };
  const store = new SkimmerStore({
    invoke: async (cmd, args) => run(args ? `${cmd} ${JSON.stringify(args)}` : cmd),
    listen: async (event, handler) => {
      sent.push(`listen ${event}`);
      slotHandler = handler;
      return () => {};
    },
    setFreq: (hz, center) => run(`set_freq ${hz} ${center}`),
    segment: (band, width) => skimSegHz(segs, band, width),
    splitMode: () => split.on,
    simplex: async (width) => {
      await run(`simplex ${width}`);
      split.on = false;
    },
    pick: (_it, en) => en,
    ...over,
  });
  return { store, sent, slots: (n) => slotHandler({ payload: n }), split, fail, segs };
}

const rig = (freq: number) => ({ freq });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('skimmer segments in the settings', () => {
  it.each<[string, number | string, [number, number] | null]>([
    ['20m', 50, [14070000, 14120000]],
    ['30m', '100', [10100000, 10150000]],
    ['17m', 100, [18068000, 18168000]],
    ['60m', 20, null],
    ['20m', 30, null],
    ['—', 20, null],
  ])('%s %sK', (band, width, hz) => expect(skimSegHz(defaultSkimSegs(), band, width)).toEqual(hz));

  it('a pair whose UP is not above DOWN has no segment; the tab marks it, and one wider than its width', () => {
    const segs = defaultSkimSegs();
    segs['20m']['20'] = [14080, 14080];
    expect(skimSegHz(segs, '20m', 20)).toBe(null);
    segs['20m']['20'] = [14080.0004, 14080.0003];
    expect(skimSegHz(segs, '20m', 20)).toBe(null);
    expect([segmentIsBad([14080, 14080], 20), segmentIsBad([14080, 14100.05], 20), segmentIsBad([14080, 14100.06], 20)]).toEqual([true, false, true]);
    expect(segmentMiddle(14070000, 14120000)).toBe(14095000);
    expect(segmentMiddle(18068000, 18168050)).toBe(18118000);
  });
});

describe('the skimmer store', () => {
  it('starts on the segment of the radio\'s band, tuning into it only from outside', async () => {
    const f = fake();
    await f.store.start(50, rig(14080000));
    expect(f.sent).toEqual(['listen skimmer:slots', 'skimmer_start {"loHz":14070000,"hiHz":14120000}']);
    expect([f.store.on, f.store.width, f.store.band, f.store.state]).toEqual([true, 50, '20m', { width: 50, loHz: 14070000, hiHz: 14120000 }]);
    f.slots(37);
    expect(f.store.slots).toBe(37);

    const g = fake();
    g.split.on = true;
    await g.store.start(50, rig(14030000));
    expect(g.sent.slice(1)).toEqual(['simplex 300', 'set_freq 14095000 false', 'skimmer_start {"loHz":14070000,"hiHz":14120000}']);
  });

  it('20K → 50K replaces the segment without a stop; 50K again turns it off', async () => {
    const f = fake();
    await f.store.toggle(20, rig(14085000));
    await f.store.toggle(50, rig(14085000));
    expect(f.store.width).toBe(50);
    f.slots(12);
    await f.store.toggle(50, rig(14085000));
    expect(f.sent.filter((s) => s.startsWith('skimmer'))).toEqual([
      'skimmer_start {"loHz":14080000,"hiHz":14100000}',
      'skimmer_start {"loHz":14070000,"hiHz":14120000}',
      'skimmer_stop',
    ]);
    expect([f.store.on, f.store.seg, f.store.slots, f.store.state]).toEqual([false, null, 0, null]);
  });

  it('without a segment: a message for 6 s and no call to the back end; a running skimmer keeps running', async () => {
    const f = fake();
    await f.store.start(20, rig(0));
    expect(f.store.error).toBe('no 20K segment for — (Settings -> Skimmer)');
    await f.store.start(20, rig(7040000));
    expect(f.store.error).toBe(null);
    await f.store.start(20, rig(5357000));
    expect(f.store.error).toBe('no 20K segment for 60m (Settings -> Skimmer)');
    expect(f.store.width).toBe(20);
    vi.advanceTimersByTime(5999);
    expect(f.store.error).not.toBe(null);
    vi.advanceTimersByTime(1);
    expect(f.store.error).toBe(null);
    expect(f.sent.filter((s) => s.startsWith('skimmer'))).toEqual(['skimmer_start {"loHz":7035000,"hiHz":7055000}']);
  });

  it('a failed tune leaves the state as it was', async () => {
    const f = fake();
    await f.store.start(20, rig(7040000));
    f.fail.set('set_freq', 'TCI not connected');
    await f.store.start(50, rig(14000000));
    expect([f.store.width, f.store.error]).toEqual([20, 'skimmer: TCI not connected']);
    expect(f.sent.filter((s) => s.startsWith('skimmer'))).toHaveLength(1);
  });

  it('a start the back end refuses stops the back end too, so that nothing skims behind an "off" page', async () => {
    const f = fake();
    f.fail.set('skimmer_start', 'TCI not connected');
    await f.store.start(20, rig(14085000));
    expect(f.sent.slice(1)).toEqual(['skimmer_start {"loHz":14080000,"hiHz":14100000}', 'skimmer_stop']);
    expect([f.store.on, f.store.error]).toEqual([false, 'skimmer: TCI not connected']);
    // The next click sends a new start.
    f.fail.clear();
    await f.store.toggle(20, rig(14085000));
    expect(f.store.on).toBe(true);
    // A replacement that reached the back end but not the radio: both sides off.
    f.fail.set('skimmer_start', 'TCI command channel closed: gone');
    await f.store.toggle(50, rig(14085000));
    expect([f.store.on, f.store.error]).toEqual([false, 'skimmer: TCI command channel closed: gone']);
    expect(f.sent.at(-1)).toBe('skimmer_stop');
  });

  it('a segment the back end refuses outright leaves a running skimmer running, on both sides', async () => {
    const f = fake();
    await f.store.start(20, rig(14085000));
    f.fail.set('skimmer_start', 'skimmer: segment not valid');
    f.segs['20m']['100'] = [14000, 14250];
    await f.store.toggle(100, rig(14085000));
    expect([f.store.width, f.store.error]).toEqual([20, 'skimmer: skimmer: segment not valid']);
    expect(f.sent.filter((s) => s.startsWith('skimmer')).at(-1)).toBe('skimmer_start {"loHz":14000000,"hiHz":14250000}');
  });

  it('a stop while a start waits for the radio wins: the start goes no further', async () => {
    let release: () => void = () => {};
    const f = fake({ setFreq: () => new Promise<void>((r) => (release = r)) });
    const starting = f.store.start(20, rig(14000000));
    await f.store.stop();
    release();
    await starting;
    expect(f.sent.filter((s) => s.startsWith('skimmer'))).toEqual(['skimmer_stop']);
    expect(f.store.on).toBe(false);
  });

  it('a band change restarts once, 1.5 s after the last change, with the radio state seen then', async () => {
    const f = fake();
    await f.store.start(20, rig(14085000));
    f.store.watchBand(rig(14090000));
    f.store.watchBand(rig(0));
    f.store.watchBand(rig(7040000));
    vi.advanceTimersByTime(1000);
    f.store.watchBand(rig(21085000));
    vi.advanceTimersByTime(1499);
    expect(f.sent.filter((s) => s.startsWith('skimmer'))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.sent.filter((s) => s.startsWith('skimmer')).at(-1)).toBe('skimmer_start {"loHz":21080000,"hiHz":21100000}');
    expect(f.sent.filter((s) => s.startsWith('skimmer'))).toHaveLength(2);
    expect(f.store.band).toBe('15m');
  });

  it('a band without a segment turns it off with a message; nothing happens while off or after a stop', async () => {
    const f = fake();
    await f.store.start(50, rig(14085000));
    f.store.watchBand(rig(5357000));
    await vi.advanceTimersByTimeAsync(1500);
    expect([f.store.on, f.store.error]).toEqual([false, 'skimmer off: no 50K segment for 60m']);
    expect(f.sent.at(-1)).toBe('skimmer_stop');
    const n = f.sent.length;
    f.store.watchBand(rig(7040000));
    await f.store.start(20, rig(14085000));
    f.store.watchBand(rig(7040000));
    await f.store.stop();
    await vi.advanceTimersByTimeAsync(2000);
    expect(f.sent.slice(n)).toEqual(['skimmer_start {"loHz":14080000,"hiHz":14100000}', 'skimmer_stop']);
  });
});
