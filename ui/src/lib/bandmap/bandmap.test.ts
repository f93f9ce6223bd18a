import { describe, expect, it } from 'vitest';
import { baseCall, extendsCall, isOwnCall } from './calls';
import { addSpot, asSignalSpot, pruneSpots, retractSpot, type SignalSpot } from './signalSpotRules';
import { forgetOld, mergeClusterSpots, mergeReport, retractEntries, shownEntries, type BandmapEntry, type ShowContext } from './entries';
import { defaultPrefs, readPrefs } from './prefs';
import { ageText, displayedHz, entryColor, entryTip, radioStation, tunedHz } from './display';

const spot = (call: string, audio: number, t = 1000, sure = true): SignalSpot => ({
  audio_hz: audio,
  mark_hz: audio,
  space_hz: audio + 170,
  call,
  heard_as: call,
  sure,
  timestamp_ms: t,
});
const calls = (list: readonly { call: string }[]) => list.map((s) => s.call);

describe('own calls and longer copies', () => {
  it.each([
    ['IK2XYZ', 'IK2XYZ'],
    ['ik2xyz/p', 'IK2XYZ'],
    ['EA8/IK2XYZ/P', 'IK2XYZ'],
    ['3DA0/IK2XYZ', 'IK2XYZ'],
    ['AB1/CD2', 'AB1'],
    ['QRZ', 'QRZ'],
    ['TEST/P', 'TEST/P'],
  ])('the base of %s is %s', (call, base) => expect(baseCall(call)).toBe(base));

  it('an own call is never the operator\'s only in its exact form', () => {
    const own = ['IK2XYZ', 'I2ABC'];
    expect(['IK2XYZ/P', 'EA8/IK2XYZ', 'i2abc', 'IK2XYZ'].map((c) => isOwnCall(c, own))).toEqual([true, true, true, true]);
    expect(['IK2XY', 'IK2XYZA', ''].map((c) => isOwnCall(c, own))).toEqual([false, false, false]);
    expect(isOwnCall('IK2XYZ', ['', 'K1AR'])).toBe(false);
  });

  it.each([
    ['DL1ABC', 'L1ABC', true],
    ['DL1ABC', 'DL1AB', true],
    ['DL1ABC', 'L1AB', false],
    ['DL1ABC', 'DL', false],
    ['DL1ABC', 'DL1ABC', false],
  ])('%s extends %s: %s', (t, s, yes) => expect(extendsCall(t, s)).toBe(yes));
});

describe('the signal-spot store', () => {
  it('merges within 100 Hz: a shorter copy refreshes the longer one, a longer call replaces shorter copies', () => {
    let list = addSpot([], spot('DL1ABC', 1000, 1000), []);
    // A shorter copy 80 Hz away only refreshes the time of the longer entry.
    list = addSpot(list, spot('L1ABC', 1080, 2000), []);
    expect(list).toEqual([{ ...spot('DL1ABC', 1000, 2000) }]);
    // 101 Hz away it is a station of its own.
    list = addSpot(list, spot('L1ABC', 1101, 3000), []);
    expect(calls(list)).toEqual(['DL1ABC', 'L1ABC']);
    // A longer call replaces the shorter copies near it (a prefix and a suffix, both within 100 Hz).
    list = addSpot([spot('DL1AB', 1000), spot('L1ABC', 1101)], spot('DL1ABC', 1050, 4000), []);
    expect(list).toEqual([spot('DL1ABC', 1050, 4000)]);
  });

  it('keeps one spot per call and 50 Hz step', () => {
    let list = addSpot([], spot('K1AR', 1010), []);
    list = addSpot(list, spot('K1AR', 1024, 2000), []); // same step (1000)
    expect(list).toEqual([spot('K1AR', 1024, 2000)]);
    list = addSpot(list, spot('K1AR', 1025, 3000), []); // 1025 rounds up to 1050
    expect(list.map((s) => s.audio_hz)).toEqual([1024, 1025]);
    // Same call 60 Hz away on another step: two spots.
    expect(addSpot([spot('N2IC', 1000)], spot('N2IC', 1060), [])).toHaveLength(2);
  });

  it('ignores unsure spots and the operator\'s own calls; a payload becomes a spot only when it is one', () => {
    expect(addSpot([], spot('K1AR', 1000, 1, false), [])).toEqual([]);
    expect(addSpot([], spot('IK2XYZ/P', 1000), ['IK2XYZ'])).toEqual([]);
    expect(asSignalSpot({ audio_hz: 'x', call: 'K1AR' })).toBe(null);
    expect(asSignalSpot({ audio_hz: 1000, call: ' ' })).toBe(null);
    expect(asSignalSpot({ audio_hz: 1000, call: 'k1ar', sure: false })).toMatchObject({ call: 'K1AR', sure: false, mark_hz: 1000 });
  });

  it('a retract removes only the exact call within 100 Hz', () => {
    const list = [spot('K1AR', 1000), spot('K1AR', 1200), spot('K1ARX', 1000), spot('N2IC', 1050)];
    expect(calls(retractSpot(list, { audio_hz: 1100, call: 'K1AR' }))).toEqual(['K1ARX', 'N2IC']);
    expect(retractSpot(list, { audio_hz: 1151, call: 'N2IC' })).toBe(list);
  });

  it('forgets spots at 90 s', () => {
    const list = [spot('K1AR', 1000, 10_000), spot('N2IC', 1500, 10_001)];
    expect(calls(pruneSpots(list, 100_000))).toEqual(['N2IC']);
    expect(pruneSpots(list, 99_999)).toBe(list);
  });
});

const entry = (call: string, rfHz: number, over: Partial<BandmapEntry> = {}): BandmapEntry => ({
  call,
  rfHz,
  first: 0,
  last: 0,
  heard: 1,
  sure: true,
  heardAs: call,
  ...over,
});
const report = (call: string, rfHz: number, sure = true, heardAs = call) => ({ call, rfHz, sure, heardAs });

describe('band-map entries', () => {
  it('an unsure report next to a sure station is dropped; a sure one clears the unsure near it', () => {
    const sure = [entry('K1AR', 14080000)];
    expect(mergeReport(sure, report('K1AQ', 14080090, false), 5, [])).toBe(sure);
    expect(mergeReport(sure, report('K1AQ', 14080101, false), 5, []).map((e) => e.call)).toEqual(['K1AR', 'K1AQ']);
    const unsure = [entry('K1AQ', 14080000, { sure: false })];
    expect(mergeReport(unsure, report('K1AR', 14080050), 5, []).map((e) => e.call)).toEqual(['K1AR']);
  });

  it('a shorter copy refreshes the longer entry; a longer call replaces shorter copies', () => {
    const list = [entry('DL1ABC', 14080000, { heard: 2 })];
    const refreshed = mergeReport(list, report('L1ABC', 14080040), 9, []);
    expect(refreshed).toEqual([entry('DL1ABC', 14080000, { heard: 3, last: 9 })]);
    const replaced = mergeReport([entry('L1ABC', 14080000)], report('DL1ABC', 14080040), 9, []);
    expect(replaced.map((e) => e.call)).toEqual(['DL1ABC']);
  });

  it('the same call 60 Hz away on the same band moves its entry; on another band it is a new one', () => {
    let list = mergeReport([], report('k1ar', 14080000, false, 'k1ae'), 1, []);
    expect(list).toEqual([entry('K1AR', 14080000, { first: 1, last: 1, sure: false, heardAs: 'K1AE' })]);
    list = mergeReport(list, report('K1AR', 14080060), 2, []);
    expect(list).toEqual([entry('K1AR', 14080060, { first: 1, last: 2, heard: 2, sure: true, heardAs: 'K1AR' })]);
    list = mergeReport(list, report('K1AR', 7040000), 3, []);
    expect(list.map((e) => e.rfHz)).toEqual([14080060, 7040000]);
    expect(mergeReport(list, report('IK2XYZ/P', 7041000), 4, ['IK2XYZ'])).toBe(list);
  });

  it('a retract removes the call as chosen or as heard within 100 Hz', () => {
    const list = [entry('K1AR', 14080000, { heardAs: 'K1AE' }), entry('K1AE', 14080500), entry('N2IC', 14080050)];
    expect(retractEntries(list, 'k1ae', 14080100).map((e) => e.call)).toEqual(['K1AE', 'N2IC']);
  });

  it('cluster spots refresh their call wherever it was spotted', () => {
    const list = mergeClusterSpots(
      [],
      [
        { call: 'k1ar', freqHz: 14080000.4, spotter: 'W3LPL', comment: 'CQ', at: 1 },
        { call: 'K1AR', freqHz: 14082000, spotter: 'DL8WAA', comment: '599', at: 2 },
      ],
    );
    expect(list).toEqual([entry('K1AR', 14082000, { first: 1, last: 2, heard: 2, cluster: { spotter: 'DL8WAA', comment: '599' } })]);
  });

  it('forgets entries not heard for an hour', () => {
    const list = [entry('K1AR', 14080000, { last: 0 }), entry('N2IC', 14081000, { last: 1 })];
    expect(forgetOld(list, 3_600_001).map((e) => e.call)).toEqual(['N2IC']);
  });

  const ctx = (over: Partial<ShowContext> = {}): ShowContext => ({
    now: 600_000,
    band: '20m',
    own: [],
    ttlMin: 10,
    keepMin: 5,
    source: 'both',
    split: false,
    skimmerOn: false,
    ...over,
  });
  const lists = {
    decoder: [entry('N2IC', 14081000, { last: 1 }), entry('K1AR', 14080000, { last: 0 }), entry('W1AW', 7040000, { last: 1 })],
    skimmer: [entry('K5ZD', 14090000, { last: 1 })],
    cluster: [entry('N2IC', 14081100, { last: 400_000 }), entry('DJ5MW', 14070000, { last: 400_000 }), entry('OH2BH', 14072000, { last: 299_999 })],
  };
  const shown = (c: ShowContext) => shownEntries(lists, c).map((s) => `${s.source}:${s.entry.call}`);

  it.each<[string, Partial<ShowContext>, string[]]>([
    ['both, by frequency; cluster calls the decoders have are hidden', {}, ['cluster:DJ5MW', 'decoder:N2IC']],
    ["a decoder entry past its lifetime gives way to the cluster's", { now: 600_001 }, ['cluster:DJ5MW', 'cluster:N2IC']],
    ['decoders only', { source: 'skim' }, ['decoder:N2IC']],
    ['cluster only', { source: 'cluster' }, ['cluster:DJ5MW', 'cluster:N2IC']],
    ['SPLIT UP shows the decoders whatever the choice', { source: 'cluster', split: true }, ['decoder:N2IC']],
    ['the skimmer replaces the decoders', { skimmerOn: true }, ['cluster:DJ5MW', 'cluster:N2IC', 'skimmer:K5ZD']],
    ['another band', { band: '40m', now: 60_000 }, ['decoder:W1AW']],
    ['own calls are never shown', { own: ['N2IC/P'], now: 60_000 }, ['cluster:DJ5MW', 'cluster:OH2BH', 'decoder:K1AR']],
  ])('%s', (_, over, expected) => expect(shown(ctx(over))).toEqual(expected));
});

describe('preferences', () => {
  it.each<[string, string | null, Partial<ReturnType<typeof defaultPrefs>>]>([
    ['nothing stored', null, {}],
    ['bad JSON', '{ttlMin: 5', {}],
    ['not an object', '[5]', {}],
    ['all valid', '{"ttlMin":30,"fontPx":20,"source":"cluster","view":"scale","zoom":7,"radioSpots":false}', { ttlMin: 30, fontPx: 20, source: 'cluster', view: 'scale', zoom: 7, radioSpots: false }],
    ['clamped and rounded', '{"fontPx":50,"zoom":3.6}', { fontPx: 30, zoom: 4 }],
    ['clamped low', '{"fontPx":2,"zoom":-3}', { fontPx: 9, zoom: 0 }],
    ['invalid fields keep their defaults', '{"ttlMin":7,"fontPx":"20","source":"all","view":"grid","zoom":null,"radioSpots":1}', {}],
  ])('%s', (_, text, changes) => expect(readPrefs(text)).toEqual({ ...defaultPrefs(), ...changes }));
});

describe('how an entry is shown', () => {
  const view = { freqMode: 'dial', txMarkHz: 2125, rxMarkHz: 2300, rigFreq: 14080000, rigMode: 'digl' };
  const pick = (_it: string, en: string) => en;
  const pickIt = (it: string) => it;

  it('frequency, tuned frequency, age, colour', () => {
    // The carrier offset is 0 without settings: DIGL puts a station at rf on tone dial - rf.
    expect(displayedHz(14079000, view)).toBe(14081125);
    expect(displayedHz(14079000, { ...view, freqMode: 'mark' })).toBe(14079000);
    expect(tunedHz(view)).toBe(14077700);
    expect(tunedHz({ ...view, rxMarkHz: null })).toBe(14077875);
    expect(tunedHz({ ...view, rigFreq: 0 })).toBe(0);
    expect([ageText(0, 59_999), ageText(0, 60_000), ageText(0, 185_000), ageText(10, 0)]).toEqual(['59s', '1m', '3m', '0s']);
    expect([entryColor(entry('A1A', 1), true), entryColor(entry('A1A', 1), false), entryColor(entry('A1A', 1, { sure: false }), false)]).toEqual([
      '#f87171',
      '#7ef0a8',
      '#67d4f5',
    ]);
  });

  it('tooltips in both languages', () => {
    const base = { country: 'United States', dupe: false, workedElsewhere: false, shownHz: 14080000, skimmerOn: false, split: false };
    expect(entryTip({ entry: entry('K1AR', 1, { heard: 3 }), source: 'decoder' }, { ...base, pick })).toBe(
      'K1AR · United States · heard 3× · 14.080.000\nClick: load + QSY · right-click: remove',
    );
    expect(entryTip({ entry: entry('K1AR', 1, { sure: false, heardAs: 'K1AE' }), source: 'skimmer' }, { ...base, country: '', dupe: true, skimmerOn: true, pick })).toBe(
      'K1AR · heard 1× · 14.080.000 · uncertain: read K1AE, SCP suggests K1AR · already worked on this band\nClick: load + QSY, TX and RX (SIMPLEX DIGL 300 Hz) · right-click: remove',
    );
    const clusterEntry = entry('K1AR', 1, { sure: false, cluster: { spotter: 'W3LPL', comment: 'CQ TEST' } });
    expect(entryTip({ entry: clusterEntry, source: 'cluster' }, { ...base, workedElsewhere: true, split: true, pick: pickIt })).toBe(
      "K1AR · United States · DX cluster: de W3LPL CQ TEST · 14.080.000 · incerto: letto una volta sola · lavorato su un'altra banda\nClic: carica + QSY (SPLIT UP: sposta solo l'RX, Ctrl+clic QSY) · tasto destro: togli",
    );
  });

  it('spots on the radio', () => {
    const c = { entry: entry('K1AR', 14080000, { cluster: { spotter: 'W3LPL', comment: '' } }), source: 'cluster' as const };
    expect(radioStation(c, false, true)).toEqual({ call: 'K1AR', hz: 14080000, color: 6086778, text: 'RTTY CLUSTER de W3LPL' });
    expect(radioStation({ entry: entry('N2IC', 1), source: 'skimmer' }, true, true)).toMatchObject({ color: 16734800, text: 'RTTY SKIMMER' });
    expect(radioStation({ entry: entry('N2IC', 1), source: 'decoder' }, false, false).text).toBe('RTTY');
  });
});
