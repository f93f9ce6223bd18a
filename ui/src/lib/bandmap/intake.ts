// The band map takes its stations in batches: every report, retract and cluster spot is queued as
// it comes (read against the radio's state of that moment) and the queue is applied to the lists in
// one step. A cluster burst of thousands of spots then costs one pass over each list and one
// redraw, instead of one of each per spot.

import { capEntries, mergeClusterSpots, mergeReport, retractEntries, type BandmapEntry, type ClusterReport, type Report } from './entries';

export type ReportList = 'decoder' | 'skimmer';

export type Pending =
  | { list: ReportList; report: Report; at: number }
  | { list: ReportList; retract: { call: string; rfHz: number } }
  | { list: 'cluster'; spot: ClusterReport };

export interface BandmapLists {
  decoder: readonly BandmapEntry[];
  skimmer: readonly BandmapEntry[];
  cluster: readonly BandmapEntry[];
}

/** A queue this long is applied at once, whatever the pace: what waits stays bounded. */
export const PENDING_MAX = 5000;

function applyReports(list: readonly BandmapEntry[], which: ReportList, pending: readonly Pending[], own: readonly string[]): readonly BandmapEntry[] {
  let next = list;
  for (const p of pending) {
    if (p.list !== which) continue;
    if ('report' in p) next = mergeReport(next, p.report, p.at, own);
    else if ('retract' in p) next = retractEntries(next, p.retract.call, p.retract.rfHz);
  }
  return capEntries(next);
}

/**
 * The lists after the queued changes, each list's own in the order they came (the lists do not
 * depend on each other). A list nothing changed is returned as it was.
 */
export function applyPending(lists: BandmapLists, pending: readonly Pending[], own: readonly string[]): BandmapLists {
  const spots: ClusterReport[] = [];
  for (const p of pending) if ('spot' in p) spots.push(p.spot);
  return {
    decoder: applyReports(lists.decoder, 'decoder', pending, own),
    skimmer: applyReports(lists.skimmer, 'skimmer', pending, own),
    cluster: mergeClusterSpots(lists.cluster, spots),
  };
}
