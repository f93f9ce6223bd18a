// The receive filter's numbers: the widths the operator can choose, the waterfall spans, and the
// filter edges of each way of working. Filters of the lower-sideband modes lie at negative audio
// frequencies (the radio's convention).

export const SIMPLEX_WIDTHS = [0, 250, 300, 400, 500, 600] as const;
export const SPLIT_WIDTHS = [3000, 5000, 7500, 10000, 12500] as const;
export const SIMPLEX_SPANS = [1000, 2000, 3000] as const;
export const SPLIT_GUARD_HZ = 250;
export const SPLIT_SPANS = SPLIT_WIDTHS.map((w) => w + SPLIT_GUARD_HZ);
export const DEFAULT_WIDTH = 500;
export const DEFAULT_SPAN = 2000;
export const LOWEST_EDGE_HZ = 100;
export const WIDE_MINIMUM_HZ = 600;
export const DEFAULT_USER_FILTER: readonly [number, number] = [-3000, -200];
/** A narrow filter is sent again only when an edge moves at least this far. */
export const FOLLOW_STEP_HZ = 10;
export const BAND_SETTLE_MS = 1000;
export const REAPPLY_MS = [400, 1200] as const;
export const DIGU_FIX_INTERVAL_MS = 3000;

export const isSplitWidth = (w: number) => (SPLIT_WIDTHS as readonly number[]).includes(w);

/** A SIMPLEX filter of `width` centred between the tones, never nearer the carrier than 100 Hz. */
export function centredFilter(markHz: number, spaceHz: number, width: number): [number, number] {
  const c = (markHz + spaceHz) / 2;
  return [-Math.round(c + width / 2), -Math.round(Math.max(LOWEST_EDGE_HZ, c - width / 2))];
}

/** The SPLIT UP window: from 250 Hz below the dial (at least 100 Hz) up to `width` above it. */
export function splitFilter(diguOffset: number, width: number): [number, number] {
  const a = diguOffset || 2125;
  return [Math.max(LOWEST_EDGE_HZ, a - SPLIT_GUARD_HZ), Math.round(a + width)];
}

/** True when a filter already sent is within 10 Hz of the wanted one at both edges. */
export function closeEnough(sent: readonly [number, number] | null, want: readonly [number, number]): boolean {
  return !!sent && Math.abs(sent[0] - want[0]) < FOLLOW_STEP_HZ && Math.abs(sent[1] - want[1]) < FOLLOW_STEP_HZ;
}

/** AGC gain as the radio takes it: whole dB within -20..120; null for an emptied field. */
export function agcGainOf(g: unknown): number | null {
  const n = typeof g === 'number' ? g : typeof g === 'string' && g.trim() !== '' ? Number(g) : Number.NaN;
  return Number.isFinite(n) ? Math.min(120, Math.max(-20, Math.round(n))) : null;
}

/** The span a width gives the waterfall; a SIMPLEX span the operator chose stays. */
export function spanFor(width: number, currentSpan: number): number {
  if (isSplitWidth(width)) return width + SPLIT_GUARD_HZ;
  return (SIMPLEX_SPANS as readonly number[]).includes(currentSpan) ? currentSpan : DEFAULT_SPAN;
}
