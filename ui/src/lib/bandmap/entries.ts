// The band map's stations: one list per source (decoders, skimmer, DX cluster), the merge of a new
// report into a list, retracts, the hourly forgetting, and which entries the window shows.

import { bandOf } from '../freq/rigFrequencyModel';
import { MERGE_WINDOW_HZ, isOwnBase, isOwnCall, mergeSearch, ownBaseCalls } from './calls';
import type { BandmapSource } from './prefs';

export interface BandmapEntry {
  call: string;
  /** Radio frequency, whole hertz. */
  rfHz: number;
  first: number;
  last: number;
  heard: number;
  sure: boolean;
  heardAs: string;
  cluster?: { spotter: string; comment: string };
}

export type EntrySource = 'decoder' | 'skimmer' | 'cluster';

/** A new report of a call at a radio frequency. */
export interface Report {
  call: string;
  rfHz: number;
  sure: boolean;
  heardAs: string;
}

/** Entries not heard for this long leave memory (they left the view long before). */
export const FORGET_MS = 60 * 60_000;
/** More stations than any band holds; beyond it the longest unheard go first. */
export const ENTRIES_MAX = 5000;

const near = (a: number, b: number) => Math.abs(a - b) <= MERGE_WINDOW_HZ;

/**
 * The list without its longest unheard entries beyond ENTRIES_MAX (the same list when it is not
 * longer). Run once per batch of reports, not once per report: a burst beyond the limit then costs
 * one pass instead of one sort per report.
 */
export function capEntries(list: readonly BandmapEntry[]): readonly BandmapEntry[] {
  const excess = list.length - ENTRIES_MAX;
  if (excess <= 0) return list;
  // The `last` of the newest entry that goes; of entries heard at that same moment, the first go.
  const cut = list.map((e) => e.last).sort((a, b) => a - b)[excess - 1];
  let dropAtCut = excess - list.filter((e) => e.last < cut).length;
  return list.filter((e) => e.last > cut || (e.last === cut && dropAtCut-- <= 0));
}

/** The list after a decoder or skimmer report; the same list when the report changes nothing. */
export function mergeReport(list: readonly BandmapEntry[], r: Report, now: number, own: readonly string[]): readonly BandmapEntry[] {
  const call = r.call.toUpperCase();
  if (!call || isOwnCall(call, own)) return list;
  if (!r.sure && list.some((e) => e.sure && e.call !== call && near(e.rfHz, r.rfHz))) return list;
  let next = r.sure ? list.filter((e) => e.sure || e.call === call || !near(e.rfHz, r.rfHz)) : [...list];
  const plan = mergeSearch(next, call, r.rfHz, (e) => e.rfHz, (e) => e.call);
  if (plan.refresh >= 0) {
    const e = next[plan.refresh];
    next[plan.refresh] = { ...e, last: now, heard: e.heard + 1 };
    return next;
  }
  if (plan.remove.length > 0) {
    const gone = new Set(plan.remove);
    next = next.filter((_, i) => !gone.has(i));
  }
  const band = bandOf(r.rfHz);
  const i = next.findIndex((e) => e.call === call && bandOf(e.rfHz) === band);
  if (i >= 0) {
    const e = next[i];
    next[i] = { ...e, rfHz: r.rfHz, last: now, heard: e.heard + 1, sure: e.sure || r.sure, heardAs: r.sure ? call : e.heardAs };
    return next;
  }
  const heardAs = r.heardAs.trim().toUpperCase() || call;
  next.push({ call, rfHz: r.rfHz, first: now, last: now, heard: 1, sure: r.sure, heardAs });
  return next;
}

/** Without the entries of a retracted call (as chosen or as heard) within 100 Hz. */
export function retractEntries(list: readonly BandmapEntry[], call: string, rfHz: number): readonly BandmapEntry[] {
  const c = call.toUpperCase();
  const next = list.filter((e) => !((e.call === c || e.heardAs === c) && near(e.rfHz, rfHz)));
  return next.length === list.length ? list : next;
}

/** A cluster spot for the band map: its call (upper case), frequency, spotter and comment, and when it came. */
export interface ClusterReport {
  call: string;
  freqHz: number;
  spotter: string;
  comment: string;
  at: number;
}

/**
 * The cluster list after a batch of spots, applied in order: a call's entry moves to the spot and
 * is refreshed, a new call is added as a sure entry. The list is kept in the order its entries were
 * last spotted, so that beyond ENTRIES_MAX the longest unspotted go from its front: a burst of
 * thousands of spots costs one pass over the list, not one per spot.
 */
export function mergeClusterSpots(list: readonly BandmapEntry[], spots: readonly ClusterReport[]): readonly BandmapEntry[] {
  if (spots.length === 0) return list;
  const byCall = new Map<string, BandmapEntry>();
  for (const e of list) byCall.set(e.call, e);
  for (const spot of spots) {
    const call = spot.call.toUpperCase();
    const rfHz = Math.round(spot.freqHz);
    const cluster = { spotter: spot.spotter, comment: spot.comment };
    const e = byCall.get(call);
    byCall.delete(call);
    byCall.set(
      call,
      e
        ? { ...e, rfHz, last: spot.at, heard: e.heard + 1, cluster }
        : { call, rfHz, first: spot.at, last: spot.at, heard: 1, sure: true, heardAs: call, cluster },
    );
  }
  for (const call of byCall.keys()) {
    if (byCall.size <= ENTRIES_MAX) break;
    byCall.delete(call);
  }
  return [...byCall.values()];
}

/** Without the entries last heard more than an hour ago. */
export function forgetOld(list: readonly BandmapEntry[], now: number): readonly BandmapEntry[] {
  const next = list.filter((e) => now - e.last <= FORGET_MS);
  return next.length === list.length ? list : next;
}

export interface ShownEntry {
  entry: BandmapEntry;
  source: EntrySource;
}

// One wrapper per entry object (an entry lives in one list only), so that an unchanged entry is
// shown by an unchanged object and its row has nothing to redo.
const wrappers = new WeakMap<BandmapEntry, ShownEntry>();
function shown(entry: BandmapEntry, source: EntrySource): ShownEntry {
  let s = wrappers.get(entry);
  if (!s || s.source !== source) wrappers.set(entry, (s = { entry, source }));
  return s;
}

export interface ShowContext {
  now: number;
  /** The band of the rig frequency. */
  band: string;
  own: readonly string[];
  ttlMin: number;
  keepMin: number;
  source: BandmapSource;
  split: boolean;
  skimmerOn: boolean;
}

/** The entries the band map shows, lowest frequency first. */
export function shownEntries(
  lists: { decoder: readonly BandmapEntry[]; skimmer: readonly BandmapEntry[]; cluster: readonly BandmapEntry[] },
  c: ShowContext,
): ShownEntry[] {
  const ownBases = ownBaseCalls(c.own);
  const alive = (e: BandmapEntry, minutes: number) =>
    c.now - e.last < minutes * 60_000 && bandOf(e.rfHz) === c.band && !isOwnBase(e.call, ownBases);
  const out: ShownEntry[] = [];
  const calls = new Set<string>();
  if (c.split || c.source !== 'cluster') {
    const source: EntrySource = c.skimmerOn ? 'skimmer' : 'decoder';
    for (const entry of c.skimmerOn ? lists.skimmer : lists.decoder) {
      if (!alive(entry, c.ttlMin)) continue;
      out.push(shown(entry, source));
      calls.add(entry.call);
    }
  }
  if (!c.split && c.source !== 'skim') {
    for (const entry of lists.cluster) {
      if (alive(entry, c.keepMin) && !calls.has(entry.call)) out.push(shown(entry, 'cluster'));
    }
  }
  return out.sort((a, b) => a.entry.rfHz - b.entry.rfHz);
}
