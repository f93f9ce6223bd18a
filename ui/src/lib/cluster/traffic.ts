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
