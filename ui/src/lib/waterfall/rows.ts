// One waterfall row: the spectrum frame mapped onto the canvas's pixel columns and coloured, with
// the statistics of the bins in view for the header and for Auto dB.

import { columnStart, type ViewGeometry } from './geometry';
import { colourIndex } from './palette';
import type { Palette } from './storage';

const BLACK = 0xff000000;

/** Which bins feed each column; rebuilt only when the view, the frame or the width changes. */
export interface ColumnPlan {
  key: string;
  /** Per column: first and last bin (max mode) or -1 for a black column. */
  lo: Int32Array;
  hi: Int32Array;
  /** Per column in interpolation mode: the fractional bin position, or -1 for black. */
  pos: Float64Array;
  interpolate: boolean;
  /** Bins inside the view, for the statistics. */
  viewLo: number;
  viewHi: number;
}

export function columnPlan(v: ViewGeometry, width: number, bins: number, binHz: number): ColumnPlan {
  const key = `${v.start}|${v.span}|${v.flipped}|${width}|${bins}|${binHz}`;
  const lo = new Int32Array(width).fill(-1);
  const hi = new Int32Array(width).fill(-1);
  const pos = new Float64Array(width).fill(-1);
  const h = v.span / width;
  const interpolate = h < binHz;
  const top = bins * binHz;
  for (let c = 0; c < width; c++) {
    const s = columnStart(v, c, width);
    if (s + h <= 0 || s >= top) continue;
    if (interpolate) {
      pos[c] = Math.min(bins - 1, Math.max(0, (s + h / 2) / binHz - 0.5));
    } else {
      const a = Math.max(0, Math.floor(s / binHz));
      const b = Math.min(bins - 1, Math.ceil((s + h) / binHz) - 1);
      lo[c] = a;
      hi[c] = Math.max(a, b);
    }
  }
  const viewLo = Math.max(0, Math.ceil(v.start / binHz));
  const viewHi = Math.min(bins - 1, Math.floor((v.start + v.span) / binHz));
  return { key, lo, hi, pos, interpolate, viewLo, viewHi };
}

export interface RowStats {
  min: number;
  max: number;
  mean: number;
  /** Levels for Auto dB: the bins inside the receive filter when 16 or more, else all in view. */
  samples: number[];
}

/** Paints one row of pixels (packed RGBA words) from a frame of levels. */
export function paintRow(
  out: Uint32Array,
  plan: ColumnPlan,
  row: ArrayLike<number>,
  table: Uint32Array,
  noise: number,
  red: number,
  palette: Palette,
): void {
  const width = plan.lo.length;
  for (let c = 0; c < width; c++) {
    let value: number;
    if (plan.interpolate) {
      const p = plan.pos[c];
      if (p < 0) {
        out[c] = BLACK;
        continue;
      }
      const i = Math.floor(p);
      const f = p - i;
      value = i + 1 < row.length ? row[i] * (1 - f) + row[i + 1] * f : row[i];
    } else {
      const a = plan.lo[c];
      if (a < 0) {
        out[c] = BLACK;
        continue;
      }
      value = row[a];
      for (let k = a + 1, b = plan.hi[c]; k <= b; k++) if (row[k] > value) value = row[k];
    }
    out[c] = table[colourIndex(value, noise, red, palette)];
  }
}

export function rowStats(plan: ColumnPlan, row: ArrayLike<number>, binHz: number, filter: [number, number] | null): RowStats {
  let min = Infinity;
  let max = -Infinity;
  let sum = 0;
  let n = 0;
  const all: number[] = [];
  const inFilter: number[] = [];
  for (let k = plan.viewLo; k <= plan.viewHi; k++) {
    const v = row[k];
    if (v < min) min = v;
    if (v > max) max = v;
    sum += v;
    n++;
    all.push(v);
    const hz = k * binHz;
    if (filter && hz >= filter[0] && hz <= filter[1]) inFilter.push(v);
  }
  return { min, max, mean: n ? sum / n : Number.NaN, samples: inFilter.length >= 16 ? inFilter : all };
}

/** Noise and red levels that fit the last row; null when its statistics are not finite. */
export function autoDb(stats: RowStats, palette: Palette): { noise: number; red: number } | null {
  if (!Number.isFinite(stats.min) || !Number.isFinite(stats.max)) return null;
  const s = stats.samples;
  if (palette === 'viridis' || s.length < 8) return { noise: Math.round(stats.min - 5), red: Math.round(stats.max + 5) };
  const sorted = [...s].sort((a, b) => a - b);
  const p20 = sorted[Math.floor(0.2 * sorted.length)];
  const top = sorted[sorted.length - 1];
  return { noise: Math.round(p20 - 6), red: Math.round(Math.max(top + 2, p20 + 30)) };
}

/** Merges frames into one row by their per-bin maximum; `speed` frames make a row. */
export class RowMerger {
  #max: Float32Array | null = null;
  #count = 0;

  /**
   * Adds a frame; returns the finished row when this frame completes one. The row is a buffer the
   * merger reuses: it is valid until the next call.
   */
  add(frame: ArrayLike<number>, speed: number): Float32Array | null {
    const n = frame.length;
    if (!this.#max || this.#max.length !== n) {
      this.#max = new Float32Array(n);
      this.#count = 0;
    }
    const m = this.#max;
    if (this.#count === 0) m.fill(-Infinity);
    for (let i = 0; i < n; i++) if (frame[i] > m[i]) m[i] = frame[i];
    if (++this.#count < speed) return null;
    this.#count = 0;
    return m;
  }
}
