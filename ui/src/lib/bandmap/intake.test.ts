import { describe, expect, it } from 'vitest';
import { ENTRIES_MAX, capEntries, mergeClusterSpots, type BandmapEntry, type ClusterReport } from './entries';
import { applyPending, type Pending } from './intake';
import { OVERSCAN_ROWS, rowsInView } from './listWindow';

const entry = (call: string, rfHz: number, last = 0, over: Partial<BandmapEntry> = {}): BandmapEntry => ({
  call,
  rfHz,
  first: last,
  last,
  heard: 1,
  sure: true,
  heardAs: call,
  ...over,
});
const calls = (list: readonly { call: string }[]) => list.map((e) => e.call);
const clusterSpot = (call: string, at: number, freqHz = 14_080_000): ClusterReport => ({ call, freqHz, spotter: 'W3LPL', comment: '', at });
/** Distinct calls, as a flood of spots brings them. */
const callOf = (n: number) => `W${n % 10}${String.fromCharCode(65 + (Math.floor(n / 10) % 26))}${String.fromCharCode(65 + (Math.floor(n / 260) % 26))}${String.fromCharCode(65 + (Math.floor(n / 6760) % 26))}`;

describe('a burst of cluster spots', () => {
  it('keeps the most recently spotted calls beyond the limit, a call spotted again among them', () => {
    const burst = Array.from({ length: ENTRIES_MAX + 1000 }, (_, n) => clusterSpot(callOf(n), n));
    // The first call is spotted again late in the burst: it is recent, not among the oldest.
    burst.splice(ENTRIES_MAX + 500, 0, clusterSpot(callOf(0), ENTRIES_MAX + 500, 14_090_000));
    const list = mergeClusterSpots([], burst);
    expect(list).toHaveLength(ENTRIES_MAX);
    const kept = new Set(calls(list));
    expect(kept.has(callOf(0))).toBe(true);
    expect(list.find((e) => e.call === callOf(0))).toMatchObject({ rfHz: 14_090_000, heard: 2, first: 0 });
    // The 1000 oldest other calls went, the newest stayed.
    expect([1, 1000, 1001, ENTRIES_MAX + 999].map((n) => kept.has(callOf(n)))).toEqual([false, false, true, true]);
  });

  it('applied in batches keeps the same stations as applied at once', () => {
    const burst = Array.from({ length: 7000 }, (_, n) => clusterSpot(callOf(n % 6000), n, 14_080_000 + n));
    let batched: readonly BandmapEntry[] = [];
    for (let i = 0; i < burst.length; i += 64) batched = mergeClusterSpots(batched, burst.slice(i, i + 64));
    const stations = (list: readonly BandmapEntry[]) => list.map((e) => `${e.call} ${e.rfHz} ${e.last}`).sort();
    expect(stations(batched)).toEqual(stations(mergeClusterSpots([], burst)));
  });
});

describe('the limit of the decoder and skimmer lists', () => {
  const over = Array.from({ length: ENTRIES_MAX + 2 }, (_, n) => entry(callOf(n), 14_080_000 + n, n < 3 ? 7 : 10 + n));
  it.each<[string, readonly BandmapEntry[], string[]]>([
    ['within the limit: the same list', over.slice(0, ENTRIES_MAX), []],
    // Three entries were last heard at the same moment; the first two of them go.
    ['beyond it: the longest unheard go, the first of equal ones first', over, [callOf(0), callOf(1)]],
  ])('%s', (_, list, gone) => {
    const capped = capEntries(list);
    if (gone.length === 0) expect(capped).toBe(list);
    expect(capped).toHaveLength(Math.min(list.length, ENTRIES_MAX));
    expect(calls(list).filter((c) => !calls(capped).includes(c))).toEqual(gone);
  });
});

describe('queued changes applied in one step', () => {
  const at = 1000;
  it('each list takes its own changes in the order they came; an untouched list stays the same', () => {
    const lists = { decoder: [entry('K1AR', 14_080_000)], skimmer: [entry('N2IC', 14_090_000)], cluster: [] };
    const pending: Pending[] = [
      { list: 'decoder', report: { call: 'K5ZD', rfHz: 14_081_000, sure: true, heardAs: 'K5ZD' }, at },
      { list: 'cluster', spot: clusterSpot('DJ5MW', at) },
      { list: 'decoder', retract: { call: 'K5ZD', rfHz: 14_081_050 } },
      { list: 'decoder', retract: { call: 'K1AR', rfHz: 14_080_000 } },
      { list: 'decoder', report: { call: 'K1AR', rfHz: 14_080_020, sure: false, heardAs: 'K1AE' }, at },
      // The operator's own call never enters.
      { list: 'decoder', report: { call: 'IK2XYZ/P', rfHz: 14_082_000, sure: true, heardAs: '' }, at },
    ];
    const next = applyPending(lists, pending, ['IK2XYZ']);
    expect(next.decoder).toEqual([entry('K1AR', 14_080_020, at, { sure: false, heardAs: 'K1AE' })]);
    expect(next.skimmer).toBe(lists.skimmer);
    expect(calls(next.cluster)).toEqual(['DJ5MW']);
  });
});

describe('the rows the list draws', () => {
  const row = 20;
  it.each<[string, number, number, number, { start: number; end: number }]>([
    ['no rows', 0, 0, 400, { start: 0, end: 0 }],
    ['fewer rows than the view holds: all', 5, 0, 400, { start: 0, end: 5 }],
    ['at the top: the view and the rows below it', 5000, 0, 400, { start: 0, end: 20 + OVERSCAN_ROWS }],
    ['scrolled: the view and the rows on either side', 5000, 1000, 400, { start: 50 - OVERSCAN_ROWS, end: 70 + OVERSCAN_ROWS }],
    ['at the bottom: the last rows', 5000, 5000 * row - 400, 400, { start: 4980 - OVERSCAN_ROWS, end: 5000 }],
    ['scrolled past the end (the list shrank): the last rows', 100, 5000 * row, 400, { start: 100, end: 100 }],
  ])('%s', (_, count, scrollTop, view, expected) => expect(rowsInView(count, row, scrollTop, view)).toEqual(expected));
});
