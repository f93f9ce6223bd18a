import { describe, expect, it, vi } from 'vitest';
import { RttyToneStore } from '../stores/tones.svelte';
import { ToneEstimator } from './toneEstimator';

function storeWith(reply: unknown = null, fail = false) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args]);
    if (fail) throw 'TCI not connected';
    return reply;
  });
  return { store: new RttyToneStore({ invoke }), calls };
}

describe('RttyToneStore', () => {
  it('starts on the HAM standard with the space above the mark', () => {
    const { store } = storeWith();
    expect([store.spaceHz, store.txSpaceHz, store.isHamStandard, store.split]).toEqual([2295, 2295, true, false]);
  });

  it('turns the space over on the upper sideband and back with REV', async () => {
    const { store } = storeWith();
    await store.setUpper(true);
    expect(store.spaceHz).toBe(1955);
    await store.setReverse(true);
    expect(store.spaceHz).toBe(2295);
    expect(store.isHamStandard).toBe(false);
  });

  it('sends every change with the derived space tones, and an unchanged sideband not at all', async () => {
    const { store, calls } = storeWith();
    await store.setUpper(false);
    expect(calls).toEqual([]);
    await store.setRxMark(2300);
    expect(store.split).toBe(true);
    await store.setRxMark(2126);
    expect(store.split).toBe(false);
    await store.setUpper(true);
    expect(calls.map((c) => c[1])).toEqual([
      { markHz: 2300, spaceHz: 2470, baud: 45.45, txMarkHz: 2125, txSpaceHz: 2295 },
      { markHz: 2126, spaceHz: 2296, baud: 45.45, txMarkHz: 2125, txSpaceHz: 2295 },
      { markHz: 2126, spaceHz: 1956, baud: 45.45, txMarkHz: 2125, txSpaceHz: 1955 },
    ]);
    expect(calls.every((c) => c[0] === 'set_rtty_config')).toBe(true);
  });

  it('limits marks to 50..20000 Hz and keeps shift and baud as given', async () => {
    const { store } = storeWith();
    await store.setMark(10);
    expect([store.markHz, store.txMarkHz]).toEqual([50, 50]);
    await store.setMark(25000);
    expect([store.markHz, store.txMarkHz]).toEqual([20000, 20000]);
    await store.setShift(7);
    await store.setBaud(1000);
    expect([store.shiftHz, store.baud]).toEqual([7, 1000]);
    await store.setHamStandard();
    expect(store.isHamStandard).toBe(true);
  });

  it('counts 45.455 baud as HAM standard but not 45.5', async () => {
    const { store } = storeWith();
    await store.setBaud(45.455);
    expect(store.isHamStandard).toBe(true);
    await store.setBaud(45.5);
    expect(store.isHamStandard).toBe(false);
  });

  it('reads REV from the stored space side and the current sideband, sending nothing back', async () => {
    const reply = { mark_hz: 2125, space_hz: 1955, baud: 45.45, tx_mark_hz: 0, tx_space_hz: 0, squelch: 65 };
    const lower = storeWith(reply);
    await lower.store.load();
    expect([lower.store.reverse, lower.store.shiftHz, lower.store.txMarkHz]).toEqual([true, 170, 2125]);
    const upper = storeWith(reply);
    upper.store.upper = true;
    await upper.store.load();
    expect(upper.store.reverse).toBe(false);
    expect(upper.calls.map((c) => c[0])).toEqual(['get_rtty_config']);
    // The sideband the back end reports it holds wins over the store's own.
    const held = storeWith({ ...reply, upper: true });
    await held.store.load();
    expect([held.store.upper, held.store.reverse, held.store.spaceHz]).toEqual([true, false, 1955]);
  });

  it('keeps its values and clears syncing when the back end refuses', async () => {
    const { store } = storeWith(null, true);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await store.load();
    await store.setRxMark(2200);
    expect([store.markHz, store.syncing]).toEqual([2200, false]);
    expect(error.mock.calls.map((c) => c[0])).toEqual(['get_rtty_config failed', 'set_rtty_config failed']);
    error.mockRestore();
  });
});

/** A frame of `n` bins at `noiseDb` with tones (hz → dB) on their nearest bins. */
function frame(n: number, binHz: number, noiseDb: number, tones: Record<number, number> = {}): number[] {
  const mags = new Array(n).fill(noiseDb);
  for (const [hz, db] of Object.entries(tones)) mags[Math.round(Number(hz) / binHz)] = db;
  return mags;
}

describe('ToneEstimator', () => {
  const bin = 48000 / 8192;

  it('interpolates between bins and reads 0 outside the frame', () => {
    const e = new ToneEstimator();
    e.push([0, 10, 20], 10);
    expect(e.at(15)).toBeCloseTo(55);
    expect(e.at(-1)).toBe(0);
    expect(e.at(20)).toBe(0);
  });

  it('averages with weight 0.15 and starts afresh on another length or bin width; ignores empty frames', () => {
    const e = new ToneEstimator();
    e.push([0, 0], 10);
    e.push([10, 10], 10);
    expect(e.pow![0]).toBeCloseTo(1 + 0.15 * 9);
    e.push([], 10);
    e.push([10, 10], 0);
    expect(e.pow![0]).toBeCloseTo(2.35);
    e.push([10, 10, 10], 10);
    expect(Array.from(e.pow!)).toEqual([10, 10, 10]);
    e.push([0, 0, 0], 5);
    expect([e.binHz, e.pow![0]]).toEqual([5, 1]);
  });

  it('finds nothing on a flat spectrum and the pair 6 Hz above the given mark in noise', () => {
    const e = new ToneEstimator();
    e.push(frame(2663, bin, -80), bin);
    expect(e.estimate(2125, 170, 40)).toBe(null);
    const clean = new ToneEstimator();
    // Tones on whole bins, so that the pair has a single best offset.
    const mark = 363 * bin;
    clean.push(frame(2663, bin, -80, { [mark]: -20, [mark + 29 * bin]: -20 }), bin);
    const got = clean.estimate(Math.round(mark) - 6, 29 * bin, 40);
    expect(got!.markHz).toBeCloseTo(Math.round(mark), 0);
    expect(got!.snrDb).toBeGreaterThan(50);
  });

  it('wants both tones: a lone carrier does not score', () => {
    const e = new ToneEstimator();
    e.push(frame(2663, bin, -80, { 2125: -10 }), bin);
    const got = e.estimate(2125, 170, 40);
    expect(got).toBe(null);
  });
});
