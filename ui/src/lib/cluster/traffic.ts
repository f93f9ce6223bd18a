// The cluster window's traffic: the lines received and sent, at most 350 (the oldest go 50 at a
// time), each with the kind that gives its colour.

export const TRAFFIC_MAX = 350;
export const TRAFFIC_KEEP = 300;

export type LineKind = 'sent' | 'system' | 'spot' | 'plain';

export interface TrafficLine {
  id: number;
  text: string;
  kind: LineKind;
}

export function lineKind(text: string): LineKind {
  if (text.startsWith('> ')) return 'sent';
  if (text.startsWith('*** ')) return 'system';
  if (text.slice(0, 6).toUpperCase() === 'DX DE ') return 'spot';
  return 'plain';
}

export class TrafficLog {
  lines: TrafficLine[] = [];
  #next = 1;

  append(text: string): void {
    if (this.lines.length >= TRAFFIC_MAX) this.lines = this.lines.slice(-TRAFFIC_KEEP);
    const t = String(text ?? '');
    this.lines.push({ id: this.#next++, text: t, kind: lineKind(t) });
  }

  clear(): void {
    this.lines = [];
  }
}

/**
 * What the drawn list must change to show `lines`, given the ids it shows now (ascending, as lines
 * are appended): how many to drop from the top and which lines to add at the bottom. A flood
 * changes a few dozen lines a frame out of 350; only those are touched.
 */
export function trafficChanges(shownIds: readonly number[], lines: readonly TrafficLine[]): { drop: number; add: TrafficLine[] } {
  if (lines.length === 0) return { drop: shownIds.length, add: [] };
  const first = lines[0].id;
  let drop = 0;
  while (drop < shownIds.length && shownIds[drop] < first) drop++;
  const kept = shownIds.length - drop;
  // What is kept must be the start of `lines`, else (a clear and fresh lines) everything is redrawn.
  if (kept > 0 && (kept > lines.length || lines[kept - 1].id !== shownIds[shownIds.length - 1] || shownIds[drop] !== first)) {
    return { drop: shownIds.length, add: lines.slice() };
  }
  return { drop, add: lines.slice(kept) };
}
