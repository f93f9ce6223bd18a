// The status cell of a contest's row in the Contest tab.

import type { ContestDef } from './contestTable';

type Pick = (it: string, en: string) => string;

/** What the country file adds to the contest's proposal, as the status cell says it. */
export function zonePart(contest: ContestDef, pick: Pick): string {
  if ((contest.zonePlus?.length ?? 0) > 0 || contest.fallback === 'cq') return pick(' + zona CQ da BIGCTY', ' + CQ zone from BIGCTY');
  if (contest.fallback === 'itu') return pick(' + zona ITU da BIGCTY', ' + ITU zone from BIGCTY');
  return '';
}

export interface FileState {
  /** The contest's file, if any. */
  file?: string;
  /** Its number of calls once read. */
  count?: number;
  /** Its modification time when the folder lists it. */
  mtimeMs?: number;
}

export function fileStatus(contest: ContestDef, f: FileState, pick: Pick): string {
  const zone = zonePart(contest, pick);
  if (!f.file) return zone ? pick('solo', 'only') + zone : pick('nessun file', 'no file');
  const calls = f.count === undefined ? '…' : f.count.toLocaleString() + pick(' nominativi', ' calls');
  const date = f.mtimeMs === undefined ? '' : ' · ' + new Date(f.mtimeMs).toLocaleDateString(undefined, { dateStyle: 'short' });
  return calls + date + zone;
}
