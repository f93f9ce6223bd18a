// The waterfall's own local-storage keys: palette, resolution, spectrum scale and the two heights.
// Unreadable or out-of-range values read as the defaults; a storage that refuses a write is ignored.

import { readKey as read, writeKey } from '../storage/localKeys';

export { writeKey };

export type Palette = 'sdr' | 'viridis';
export type Resolution = 8192 | 16384;

export const WF_KEYS = {
  palette: 'zuv-rtty.wfPalette',
  res: 'zuv-rtty.wfRes',
  specScale: 'zuv-rtty.specScale',
  total: 'zuv-rtty.wfTotal',
  split: 'zuv-rtty.wfSplit',
} as const;

export const TOTAL_DEFAULT = 340;
export const TOTAL_MIN = 160;
export const TOTAL_MAX = 1000;
export const SPLIT_DEFAULT = 110;
export const SPLIT_MIN = 40;
/** The waterfall keeps at least this much of the total height. */
export const WATERFALL_MIN = 60;
export const SCALE_N = { min: -20, max: 30, dflt: 0 } as const;
export const SCALE_G = { min: 1, max: 4, dflt: 1.2 } as const;

export interface SpecScale {
  n: number;
  g: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const paletteOf = (text: string | null): Palette => (text === 'viridis' ? 'viridis' : 'sdr');
export const resolutionOf = (text: string | null): Resolution => (text === '16384' ? 16384 : 8192);

export function specScaleOf(text: string | null): SpecScale {
  let n: number = SCALE_N.dflt;
  let g: number = SCALE_G.dflt;
  try {
    const o = JSON.parse(text ?? 'null') as Partial<SpecScale> | null;
    if (o && typeof o.n === 'number' && Number.isFinite(o.n)) n = clamp(o.n, SCALE_N.min, SCALE_N.max);
    if (o && typeof o.g === 'number' && Number.isFinite(o.g)) g = clamp(o.g, SCALE_G.min, SCALE_G.max);
  } catch {
    // Defaults.
  }
  return { n, g };
}

function heightOf(text: string | null, lo: number, hi: number, dflt: number): number {
  const v = text === null || text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(v) && v >= lo && v <= hi ? v : dflt;
}

export const totalOf = (text: string | null) => heightOf(text, TOTAL_MIN, TOTAL_MAX, TOTAL_DEFAULT);
export const splitOf = (text: string | null) => heightOf(text, SPLIT_MIN, TOTAL_MAX, SPLIT_DEFAULT);
/** The spectrum's share of the total height. */
export const spectrumHeight = (split: number, total: number) => Math.min(split, total - WATERFALL_MIN);

export interface StoredView {
  palette: Palette;
  res: Resolution;
  scale: SpecScale;
  total: number;
  split: number;
}

export function readStoredView(): StoredView {
  return {
    palette: paletteOf(read(WF_KEYS.palette)),
    res: resolutionOf(read(WF_KEYS.res)),
    scale: specScaleOf(read(WF_KEYS.specScale)),
    total: totalOf(read(WF_KEYS.total)),
    split: splitOf(read(WF_KEYS.split)),
  };
}
