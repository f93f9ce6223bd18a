// Peaks of the 4096-point spectrum and Auto-tune's choice of an RTTY pair among them.

const PEAK_SMOOTHING = 0.12;
const HALF_WIDTH = 6;
const OVER_MEAN_DB = 7;
const MAX_PEAKS = 8;
export const AUTO_SHIFTS = [170, 200, 425, 450, 850] as const;
const SHIFT_TOLERANCE_HZ = 25;

export interface Peak {
  hz: number;
  bin: number;
  level: number;
}

/** The average the peaks are found in: per bin 0.88 old + 0.12 new, afresh when the length changes. */
export class PeakAverage {
  avg: Float32Array | null = null;
  push(frame: ArrayLike<number>): void {
    const n = frame.length;
    if (!this.avg || this.avg.length !== n) {
      this.avg = Float32Array.from(frame as ArrayLike<number>);
      return;
    }
    const a = this.avg;
    for (let i = 0; i < n; i++) a[i] = (1 - PEAK_SMOOTHING) * a[i] + PEAK_SMOOTHING * frame[i];
  }
}

/** The 8 strongest local maxima 7 dB over the mean, strongest first, refined with a parabola. */
export function findPeaks(avg: ArrayLike<number>, binHz: number): Peak[] {
  const n = avg.length;
  if (n === 0) return [];
  let sum = 0;
  for (let i = 0; i < n; i++) sum += avg[i];
  const threshold = sum / n + OVER_MEAN_DB;
  const found: Peak[] = [];
  for (let i = HALF_WIDTH; i <= n - 7; i++) {
    const c = avg[i];
    if (c < threshold) continue;
    let top = true;
    for (let k = i - HALF_WIDTH; k <= i + HALF_WIDTH && top; k++) if (k !== i && !(avg[k] < c)) top = false;
    if (!top) continue;
    const l = avg[i - 1];
    const r = avg[i + 1];
    const den = l - 2 * c + r;
    const off = Math.abs(den) <= 1e-9 ? 0 : Math.min(1, Math.max(-1, (0.5 * (l - r)) / den));
    found.push({ hz: (i + off) * binHz, bin: i, level: c });
  }
  found.sort((a, b) => b.level - a.level);
  return found.slice(0, MAX_PEAKS);
}

export interface AutoTuneChoice {
  shift: number;
  /** The lower and the upper tone of the pair. */
  low: number;
  high: number;
}

/**
 * The best pair among the peaks for the usual shifts: strong peaks, equal levels and 170 Hz win;
 * `levelAt` gives the peak average at the nearest bin of a frequency.
 */
export function autoTune(peaks: Peak[], levelAt: (hz: number) => number): AutoTuneChoice | null {
  let best: AutoTuneChoice | null = null;
  let bestScore = -Infinity;
  for (const s of AUTO_SHIFTS) {
    for (let i = 0; i < peaks.length; i++) {
      for (let j = 0; j < peaks.length; j++) {
        const fi = peaks[i].hz;
        const fj = peaks[j].hz;
        if (i === j || !(fj > fi)) continue;
        const e = Math.abs(fj - fi - s);
        if (e > SHIFT_TOLERANCE_HZ) continue;
        const score =
          (8 - i + (8 - j)) * 10 + (s === 170 ? 5 : 0) + Math.max(0, 10 - Math.abs(levelAt(fi) - levelAt(fj))) - e;
        if (score > bestScore) {
          bestScore = score;
          best = { shift: s, low: fi, high: fj };
        }
      }
    }
  }
  return best;
}

/** Snap: the strongest raw bin within ±150 Hz of a click; the click itself without a frame. */
export function snapToPeak(hz: number, raw: ArrayLike<number> | null, binHz: number): number {
  if (!raw || !raw.length || !(binHz > 0)) return hz;
  const radius = Math.max(1, Math.round(150 / binHz));
  const centre = Math.round(hz / binHz);
  let best = -1;
  let level = -Infinity;
  for (let k = Math.max(0, centre - radius); k <= Math.min(raw.length - 1, centre + radius); k++) {
    if (raw[k] > level) {
      level = raw[k];
      best = k;
    }
  }
  return best < 0 ? hz : best * binHz;
}
