// The spectrum line: a per-bin average of the frames and the level scale that follows it.

const SMOOTHING = 0.15;
export const NO_LEVEL = -200;

export class SpectrumAverage {
  avg: Float32Array | null = null;
  binHz = 0;

  push(frame: ArrayLike<number>, binHz: number): void {
    const n = frame.length;
    if (!this.avg || this.avg.length !== n || this.binHz !== binHz) {
      this.avg = Float32Array.from(frame as ArrayLike<number>);
      this.binHz = binHz;
      return;
    }
    const a = this.avg;
    for (let i = 0; i < n; i++) a[i] += SMOOTHING * (frame[i] - a[i]);
  }

  /** The averaged level at an audio frequency; -200 without data or outside the frame. */
  at(hz: number): number {
    const a = this.avg;
    if (!a || !(this.binHz > 0)) return NO_LEVEL;
    const r = hz / this.binHz;
    if (!(r >= 0) || r > a.length - 1) return NO_LEVEL;
    const c = Math.floor(r);
    if (c + 1 >= a.length) return a[c];
    const f = r - c;
    return a[c] * (1 - f) + a[c + 1] * f;
  }
}

let scratch = new Float64Array(0);

export interface ScaleTarget {
  low: number;
  high: number;
}

/**
 * Where the scale wants to be for these points: the bottom a little under the 30th percentile
 * (raised by `n`), the top over the strongest point, compressed by `g`. Null with fewer than 4 points.
 */
export function scaleTarget(levels: ArrayLike<number>, inFilter: ArrayLike<number>, n: number, g: number): ScaleTarget | null {
  const from = inFilter.length >= 16 ? inFilter : levels;
  // The line is redrawn up to once per animation frame: its points are sorted in a buffer kept for it.
  if (scratch.length < from.length) scratch = new Float64Array(from.length);
  let count = 0;
  for (let i = 0; i < from.length; i++) if (from[i] > -199) scratch[count++] = from[i];
  if (count < 4) return null;
  const use = scratch.subarray(0, count).sort();
  const p30 = use[Math.floor(0.3 * use.length)];
  const top = use[use.length - 1];
  const low = p30 - 4 + n;
  return { low, high: low + Math.max(6, Math.max(top + 4, p30 + 30) - low) / g };
}

/** The drawn scale moves 0.15 of the way to its targets at each redraw. */
export class LevelScale {
  low = -120;
  high = -20;
  /** One step towards the targets, or `steps` steps at once (frames that came between two redraws). */
  follow(t: ScaleTarget | null, steps = 1): void {
    if (!t) return;
    const f = steps === 1 ? SMOOTHING : 1 - Math.pow(1 - SMOOTHING, steps);
    this.low += f * (t.low - this.low);
    this.high += f * (t.high - this.high);
  }
  /** Height in pixels of a level on a canvas `height` pixels tall. */
  y(v: number, height: number, ratio: number): number {
    const span = this.high - this.low;
    let f = span === 0 ? 0 : (v - this.low) / span;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    return height - f * (height - 2 * ratio);
  }
}

/** The grid step of the radio-frequency lines: the first of 100, 250, 500, 1000 Hz giving at most 10 lines. */
export function gridStep(span: number): number {
  for (const step of [100, 250, 500, 1000]) if (span / step <= 10) return step;
  return 1000;
}
