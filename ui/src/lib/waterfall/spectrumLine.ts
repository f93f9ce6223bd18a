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

export interface ScaleTarget {
  low: number;
  high: number;
}

/**
 * Where the scale wants to be for these points: the bottom a little under the 30th percentile
 * (raised by `n`), the top over the strongest point, compressed by `g`. Null with fewer than 4 points.
 */
export function scaleTarget(levels: number[], inFilter: number[], n: number, g: number): ScaleTarget | null {
  const use = (inFilter.length >= 16 ? inFilter : levels).filter((v) => v > -199);
  if (use.length < 4) return null;
  use.sort((a, b) => a - b);
  const p30 = use[Math.floor(0.3 * use.length)];
  const top = use[use.length - 1];
  const low = p30 - 4 + n;
  return { low, high: low + Math.max(6, Math.max(top + 4, p30 + 30) - low) / g };
}

/** The drawn scale moves 0.15 of the way to its targets at each redraw. */
export class LevelScale {
  low = -120;
  high = -20;
  follow(t: ScaleTarget | null): void {
    if (!t) return;
    this.low += SMOOTHING * (t.low - this.low);
    this.high += SMOOTHING * (t.high - this.high);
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
