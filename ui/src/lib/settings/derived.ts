// Values computed from the settings on every read; none of them is stored.

import {
  FONT_DEFAULT_SIZE,
  FONT_FALLBACK_SIZE,
  SKIM_BANDS,
  type FontEntry,
  type Operator,
  type SkimSegs,
} from './defaults';
import { sendsZone } from '../callhistory/contestTable';

/** My call, then every operator's call: trimmed, upper case, at least 3 characters, first occurrence kept. */
export function ownCalls(myCall: string, operators: readonly Operator[]): string[] {
  const out: string[] = [];
  for (const c of [myCall, ...operators.map((o) => o.call)]) {
    const call = String(c ?? '').trim().toUpperCase();
    if (call.length >= 3 && !out.includes(call)) out.push(call);
  }
  return out;
}

/** The cluster login: the cluster's own call, else my call; trimmed and upper case. */
export function clusterLogin(clusterCall: string, myCall: string): string {
  return (clusterCall.trim() || myCall).toUpperCase();
}

/**
 * A serial exchange: not fixed, 1 to 6 digits, and not the zone of a contest where everyone sends
 * a zone (a CQ zone typed for CQ WW must never count up).
 */
export function exchIsSerial(exch: string, exchFix: boolean, activeContest = ''): boolean {
  return !exchFix && !sendsZone(activeContest) && /^\d{1,6}$/.test(exch.trim());
}

/** The default size of a text window (13 for one that is not known). */
export function fontDefaultSize(window: string): number {
  return (FONT_DEFAULT_SIZE as Record<string, number>)[window] ?? FONT_FALLBACK_SIZE;
}

/** The size a window's text has: the stored one, or its default when none is stored. */
export function fontSizeShown(entry: FontEntry | undefined, window: string): number {
  return entry && entry.size > 0 ? entry.size : fontDefaultSize(window);
}

/**
 * CSS declarations for a text window's font. The family loses the characters that could end the
 * declaration or the quoted name.
 */
export function fontStyle(entry: FontEntry | undefined): string {
  if (!entry) return '';
  const parts: string[] = [];
  const family = entry.family.trim().replace(/["\\;{}]/g, '');
  if (family) parts.push(`--win-font: "${family}", ui-monospace, Menlo, monospace`);
  if (entry.size > 0) parts.push(`--win-size: ${entry.size}px`);
  if (entry.slashedZero) parts.push('--win-zero: slashed-zero');
  return parts.join('; ');
}

/** A skimmer segment in hertz, or null for an unknown band or width or an upper edge not above the lower. */
export function skimSegHz(segs: SkimSegs, band: string, width: number | string): [number, number] | null {
  if (!(SKIM_BANDS as readonly string[]).includes(band)) return null;
  const pair = (segs[band as keyof SkimSegs] as Record<string, [number, number]>)[String(width)];
  if (!pair) return null;
  const lo = Math.round(pair[0] * 1000);
  const hi = Math.round(pair[1] * 1000);
  return hi > lo ? [lo, hi] : null;
}
