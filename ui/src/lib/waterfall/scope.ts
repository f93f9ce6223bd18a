// The tuning scope: mark filter output across, space filter output up, so a clean RTTY signal draws
// a cross. Each frame fades the picture a little and strokes the new points in five brightness bands.

export const SCOPE_SIZE = 300;
const HALF = SCOPE_SIZE / 2;
const REACH = 135;
export const SCOPE_BACKGROUND = '#080c0e';
const FADE = 'rgba(8, 12, 14, 0.30)';
const CROSS = 'rgba(120, 130, 140, 0.35)';

const BANDS: [from: number, colour: string, width: number][] = [
  [0, 'rgba(74, 222, 128, 0.12)', 1],
  [0.2, 'rgba(74, 222, 128, 0.22)', 1],
  [0.4, 'rgba(74, 222, 128, 0.45)', 1],
  [0.6, 'rgba(110, 240, 155, 0.80)', 2],
  [0.8, 'rgba(120, 245, 165, 0.95)', 2.5],
];

/** The band of a segment: the highest whose lower bound its intensity reaches. */
export function bandOf(intensity: number): number {
  let b = 0;
  for (let k = 0; k < BANDS.length; k++) if (intensity >= BANDS[k][0]) b = k;
  return b;
}

/**
 * The scope's picture keeps its 300-unit drawing space but is drawn with as many pixels as it is
 * shown with (a 60-pixel scope drawn at 300 × 300 would cost 25 times the rasterising and then a
 * scaling at every repaint). `shownWidth` and `shownHeight` are the element's size on the screen
 * (after any transform of its column) in CSS pixels.
 */
export function scopePixels(shownWidth: number, shownHeight: number, dpr: number): { width: number; height: number } {
  const px = (v: number) => Math.max(1, Math.min(SCOPE_SIZE * 4, Math.round((Number.isFinite(v) ? v : 0) * (dpr > 0 ? dpr : 1))));
  return { width: px(shownWidth), height: px(shownHeight) };
}

/** Clears a scope canvas of `width` × `height` pixels and maps the 300-unit drawing space onto it. */
export function startScopePicture(ctx: Pick<CanvasRenderingContext2D, 'setTransform' | 'fillStyle' | 'fillRect'>, width: number, height: number): void {
  ctx.setTransform(width / SCOPE_SIZE, 0, 0, height / SCOPE_SIZE, 0, 0);
  ctx.fillStyle = SCOPE_BACKGROUND;
  ctx.fillRect(0, 0, SCOPE_SIZE, SCOPE_SIZE);
}

export type ScopeContext = Pick<
  CanvasRenderingContext2D,
  'fillStyle' | 'fillRect' | 'strokeStyle' | 'lineWidth' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke'
>;

export class ScopePainter {
  /** The scale level follows the largest excursion: at once upwards, slowly downwards. */
  level = 0.0001;
  /** Frames drawn since the start (for measurements). */
  frames = 0;
  #bands = new Uint8Array(0);

  /** Draws one frame; frames without points are ignored. */
  draw(ctx: ScopeContext, xs: ArrayLike<number>, ys: ArrayLike<number>): void {
    const n = Math.min(xs.length, ys.length);
    if (n === 0) return;
    this.frames++;
    ctx.fillStyle = FADE;
    ctx.fillRect(0, 0, SCOPE_SIZE, SCOPE_SIZE);

    let m = 0;
    for (let i = 0; i < n; i++) m = Math.max(m, Math.abs(xs[i]), Math.abs(ys[i]));
    this.level = m > this.level ? m : 0.95 * this.level + 0.05 * m;
    const s = this.level;
    const k = REACH / (s + 0.000001);
    // The band of each segment, from the larger radius of its two ends.
    const band = this.#bands.length >= n ? this.#bands : (this.#bands = new Uint8Array(n));
    let prevR = Math.sqrt(xs[0] * xs[0] + ys[0] * ys[0]) / (s + 1e-9);
    for (let i = 1; i < n; i++) {
      const r = Math.sqrt(xs[i] * xs[i] + ys[i] * ys[i]) / (s + 1e-9);
      band[i] = bandOf(Math.min(1, Math.max(prevR, r)));
      prevR = r;
    }

    for (let b = 0; b < BANDS.length; b++) {
      const [, colour, width] = BANDS[b];
      ctx.beginPath();
      let any = false;
      let joined = false;
      for (let i = 1; i < n; i++) {
        if (band[i] !== b) {
          joined = false;
          continue;
        }
        // Consecutive segments of one band continue the same line.
        if (!joined) ctx.moveTo(HALF + xs[i - 1] * k, HALF - ys[i - 1] * k);
        ctx.lineTo(HALF + xs[i] * k, HALF - ys[i] * k);
        joined = true;
        any = true;
      }
      if (any) {
        ctx.strokeStyle = colour;
        ctx.lineWidth = width;
        ctx.stroke();
      }
    }

    ctx.strokeStyle = CROSS;
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.moveTo(HALF, 0);
    ctx.lineTo(HALF, SCOPE_SIZE);
    ctx.moveTo(0, HALF);
    ctx.lineTo(SCOPE_SIZE, HALF);
    ctx.stroke();
  }
}
