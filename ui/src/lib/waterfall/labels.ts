// Texts of the waterfall's buttons and axis.

/** "{x} kHz" with at most two decimals and no trailing zeros, or "{n} Hz" below 1000. */
export function spanLabel(hz: number): string {
  if (hz < 1000) return `${hz} Hz`;
  return `${String(Math.round((hz / 1000) * 100) / 100)} kHz`;
}

/** A radio frequency in MHz with four decimals; "—" for none. */
export function mhz(hz: number | null | undefined): string {
  return typeof hz === 'number' && Number.isFinite(hz) && hz > 0 ? (hz / 1e6).toFixed(4) : '—';
}

/** A SPLIT UP width as its button shows it: 3K, 7.5K, 12.5K. */
export const splitWidthLabel = (hz: number) => `${String(hz / 1000)}K`;
