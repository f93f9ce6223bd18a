// The waterfall's drawing engine: takes the spectrum frames, paints waterfall rows and the spectrum
// line on their canvases, keeps the tone estimator and the peak list, and measures the frame rate.
// Views read its results through the callbacks; all drawing is plain canvas work outside Svelte.

import type { SpectrumFrame } from '../ipc/types';
import { ToneEstimator } from '../rtty/toneEstimator';
import { audioAt, type ViewGeometry } from './geometry';
import { paletteTable } from './palette';
import { PeakAverage, findPeaks, type Peak } from './peaks';
import { RowMerger, autoDb, columnPlan, paintRow, rowStats, type ColumnPlan, type RowStats } from './rows';
import { RowRing } from './ring';
import { FrameRate } from './frameRate';
import { drawClock, type DrawClock } from '../windows/drawClock';
import { LevelScale, NO_LEVEL, SpectrumAverage, gridStep, scaleTarget } from './spectrumLine';
import { mhz } from './labels';
import type { Palette } from './storage';

/** Without a high-resolution frame for this long, the 4096-point frames draw the picture. */
export const HD_FALLBACK_MS = 1000;
export const LIVE_TIMEOUT_MS = 1500;
const PEAK_EVERY = 10;
const MIN_CANVAS = { width: 64, height: 32 };

export interface EngineView {
  geom: ViewGeometry;
  /** The radio's dial frequency (0 when unknown). */
  dialHz: number;
  /** Radio frequency of an audio tone. */
  rfOf: (audioHz: number) => number;
  carrierOffset: number;
  /** The receive filter in audio hertz, or null. */
  filter: [number, number] | null;
}

export interface EngineDeps {
  view: () => EngineView;
  now: () => number;
  onPeaks: (peaks: Peak[]) => void;
  /** When the canvases draw (default: the main window's clock). */
  clock?: DrawClock;
}

const validFrame = (f: SpectrumFrame | null | undefined): f is SpectrumFrame =>
  !!f && Array.isArray(f.mags_db) && f.sample_rate > 0 && f.fft_size > 0;

export class WaterfallEngine {
  readonly estimator = new ToneEstimator();
  palette: Palette = 'sdr';
  noise = -90;
  red = 0;
  speed = 1;
  scaleN = 0;
  scaleG = 1.2;
  lastSpecAt = -Infinity;
  lastHdAt = -Infinity;
  /** Rows painted since the start (for measurements). */
  rows = 0;
  /** Spectrum-line redraws since the start. */
  redraws = 0;
  peaks: Peak[] = [];
  /** The latest 4096-point frame, for snapping clicks. */
  raw: { mags: number[]; binHz: number } | null = null;

  #deps: EngineDeps;
  #table = paletteTable('sdr');
  #merger = new RowMerger();
  #plan: ColumnPlan | null = null;
  #average = new SpectrumAverage();
  #scale = new LevelScale();
  #peakAvg = new PeakAverage();
  #specCount = 0;
  #wf: HTMLCanvasElement | null = null;
  #spec: HTMLCanvasElement | null = null;
  /** The picture itself, as a ring of rows on a canvas that is not shown (see ring.ts). */
  #ringCanvas: HTMLCanvasElement | null = null;
  #ring: RowRing | null = null;
  #rowImage: ImageData | null = null;
  #spectrumDirty = false;
  /** High-resolution frames since the spectrum line was last drawn (its scale follows each of them). */
  #framesSinceLine = 0;
  #pendingRows: Uint32Array[] = [];
  /** Row buffers handed back after drawing, for the next rows (no garbage per row). */
  #spareRows: Uint32Array[] = [];
  /** The last row and what its statistics need; the statistics are worked out when asked for. */
  #lastRow: Float32Array | null = null;
  #lastRowView: { plan: ColumnPlan; binHz: number; filter: [number, number] | null } | null = null;
  #stats: RowStats | null = null;
  #statsFresh = true;
  /** Scratch of the spectrum line's redraw: the drawn points, their levels, those in the filter. */
  #linePoints = new Float32Array(0);
  #lineLevels = new Float64Array(0);
  #lineInFilter = new Float64Array(0);
  #dpr = 1;
  #frameRate = new FrameRate();

  constructor(deps: EngineDeps) {
    this.#deps = deps;
  }

  attach(waterfall: HTMLCanvasElement, spectrum: HTMLCanvasElement): void {
    this.#wf = waterfall;
    this.#spec = spectrum;
    this.#ringCanvas = waterfall.ownerDocument.createElement('canvas');
    this.#fitRing();
    this.clear();
  }

  detach(): void {
    this.#wf = null;
    this.#spec = null;
    this.#ringCanvas = null;
    this.#ring = null;
  }

  /** The statistics of the last row (header and Auto dB); null before the first row. */
  get stats(): RowStats | null {
    if (!this.#statsFresh && this.#lastRow && this.#lastRowView) {
      const v = this.#lastRowView;
      this.#stats = rowStats(v.plan, this.#lastRow, v.binHz, v.filter);
      this.#statsFresh = true;
    }
    return this.#stats;
  }

  setPalette(p: Palette): void {
    this.palette = p;
    this.#table = paletteTable(p);
  }

  /** Fits a canvas to its element's size in device pixels; the waterfall's picture is scaled along. */
  resize(canvas: HTMLCanvasElement, width: number, height: number, dpr: number): void {
    const rowHeightBefore = this.#rowHeight();
    this.#dpr = dpr || 1;
    const w = Math.max(MIN_CANVAS.width, Math.round(width));
    const h = Math.max(MIN_CANVAS.height, Math.round(height));
    if (canvas.width === w && canvas.height === h) {
      if (canvas === this.#wf && this.#rowHeight() !== rowHeightBefore) this.#fitRing(canvas);
      return;
    }
    if (canvas === this.#wf && canvas.width > 0 && canvas.height > 0) {
      // The canvas on screen holds the picture in order, newest row at the top.
      const copy = canvas.ownerDocument.createElement('canvas');
      copy.width = canvas.width;
      copy.height = canvas.height;
      copy.getContext('2d')?.drawImage(canvas, 0, 0);
      canvas.width = w;
      canvas.height = h;
      this.#fitRing(copy);
    } else {
      canvas.width = w;
      canvas.height = h;
    }
    this.#plan = null;
    this.requestRedraw();
  }

  /** Sizes the ring to the canvas on screen and fills it with `picture` scaled, newest at the top. */
  #fitRing(picture?: HTMLCanvasElement): void {
    const wf = this.#wf;
    const ringCanvas = this.#ringCanvas;
    if (!wf || !ringCanvas) return;
    const ring = (this.#ring = new RowRing(wf.height, this.#rowHeight()));
    ringCanvas.width = wf.width;
    ringCanvas.height = ring.height;
    this.#rowImage = null;
    const rc = ringCanvas.getContext('2d');
    if (!rc) return;
    rc.fillStyle = '#000';
    rc.fillRect(0, 0, ringCanvas.width, ringCanvas.height);
    if (picture && picture.width > 0 && picture.height > 0) {
      rc.imageSmoothingEnabled = false;
      rc.drawImage(picture, 0, 0, wf.width, wf.height);
    }
    this.#showRing();
  }

  clear(): void {
    this.#spareRows.push(...this.#pendingRows.splice(0));
    const wf = this.#wf;
    const ctx = wf?.getContext('2d');
    if (wf && ctx) {
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, wf.width, wf.height);
    }
    const ringCanvas = this.#ringCanvas;
    const rc = ringCanvas?.getContext('2d');
    if (ringCanvas && rc) {
      rc.fillStyle = '#000';
      rc.fillRect(0, 0, ringCanvas.width, ringCanvas.height);
    }
  }

  /** A high-resolution frame: the estimator, the picture and the spectrum line. */
  hd(frame: SpectrumFrame): void {
    if (!validFrame(frame)) return;
    const binHz = frame.sample_rate / frame.fft_size;
    this.lastHdAt = this.#deps.now();
    this.estimator.push(frame.mags_db, binHz);
    this.#feed(frame.mags_db, binHz);
  }

  /** A 4096-point frame: snapping, peaks, frame rate, and the picture when no high-resolution frame comes. */
  spectrum(frame: SpectrumFrame): void {
    if (!validFrame(frame)) return;
    const now = this.#deps.now();
    const binHz = frame.sample_rate / frame.fft_size;
    this.#frameRate.push(now);
    this.lastSpecAt = now;
    this.raw = { mags: frame.mags_db, binHz };
    if (now - this.lastHdAt > HD_FALLBACK_MS) this.#feed(frame.mags_db, binHz);
    this.#peakAvg.push(frame.mags_db);
    if (++this.#specCount % PEAK_EVERY === 0 && this.#peakAvg.avg) {
      this.peaks = findPeaks(this.#peakAvg.avg, binHz);
      this.#deps.onPeaks(this.peaks);
    }
  }

  /** Frames per second of the 4096-point stream, counted over the last two seconds. */
  get fps(): number {
    return this.#frameRate.rate(this.#deps.now());
  }

  live(now: number): boolean {
    return now - this.lastSpecAt < LIVE_TIMEOUT_MS;
  }

  /** The peak average at the bin nearest a frequency (Auto-tune's level). */
  peakLevel(hz: number): number {
    const avg = this.#peakAvg.avg;
    const b = this.raw?.binHz ?? 0;
    if (!avg || !(b > 0)) return NO_LEVEL;
    const k = Math.min(avg.length - 1, Math.max(0, Math.round(hz / b)));
    return avg[k];
  }

  autoDb(): { noise: number; red: number } | null {
    return this.stats ? autoDb(this.stats, this.palette) : null;
  }

  #feed(mags: number[], binHz: number): void {
    this.#average.push(mags, binHz);
    this.#framesSinceLine++;
    this.requestRedraw();
    const row = this.#merger.add(mags, this.speed);
    if (row) this.#paintRow(row, binHz);
  }

  /** Colours a finished row now; it reaches the canvas at the next animation frame. */
  #paintRow(row: Float32Array, binHz: number): void {
    const wf = this.#wf;
    if (!wf) return;
    const v = this.#deps.view();
    const width = wf.width;
    let plan = this.#plan;
    const key = `${v.geom.start}|${v.geom.span}|${v.geom.flipped}|${width}|${row.length}|${binHz}`;
    if (!plan || plan.key !== key) plan = this.#plan = columnPlan(v.geom, width, row.length, binHz);
    let pixels = this.#spareRows.pop();
    while (pixels && pixels.length !== width) pixels = this.#spareRows.pop();
    pixels ??= new Uint32Array(width);
    paintRow(pixels, plan, row, this.#table, this.noise, this.red, this.palette);
    this.#pendingRows.push(pixels);
    // More rows than the canvas holds would only scroll out again (a hidden page draws no frames).
    const keep = Math.ceil(wf.height / this.#rowHeight());
    if (this.#pendingRows.length > keep) this.#spareRows.push(...this.#pendingRows.splice(0, this.#pendingRows.length - keep));
    this.#keepLastRow(row, { plan, binHz, filter: v.filter });
    this.#requestFrame();
  }

  #keepLastRow(row: Float32Array, view: { plan: ColumnPlan; binHz: number; filter: [number, number] | null }): void {
    if (!this.#lastRow || this.#lastRow.length !== row.length) this.#lastRow = new Float32Array(row.length);
    this.#lastRow.set(row);
    this.#lastRowView = view;
    this.#statsFresh = false;
  }

  #rowHeight(): number {
    return Math.max(1, Math.round(this.#dpr));
  }

  /** Writes the waiting rows into the ring, oldest first, and shows the ring from the newest row down. */
  #flushRows(): void {
    const rows = this.#pendingRows;
    const wf = this.#wf;
    const ring = this.#ring;
    const rc = this.#ringCanvas?.getContext('2d');
    if (!rows.length || !wf || !ring || !rc) return;
    this.#pendingRows = [];
    const width = wf.width;
    const rowH = ring.rowHeight;
    let image = this.#rowImage;
    if (!image || image.width !== width || image.height !== rowH) image = this.#rowImage = rc.createImageData(width, rowH);
    const out = new Uint32Array(image.data.buffer);
    let drawn = 0;
    for (const row of rows) {
      if (row.length === width) {
        for (let y = 0; y < rowH; y++) out.set(row, y * width);
        rc.putImageData(image, 0, ring.advance());
        drawn++;
      }
      this.#spareRows.push(row);
    }
    if (!drawn) return;
    this.#showRing();
    this.rows += drawn;
  }

  /** The ring on screen: newest row at the top, in at most two pieces. */
  #showRing(): void {
    const wf = this.#wf;
    const ring = this.#ring;
    const ringCanvas = this.#ringCanvas;
    const ctx = wf?.getContext('2d');
    if (!wf || !ring || !ringCanvas || !ctx) return;
    for (const p of ring.pieces(wf.height)) ctx.drawImage(ringCanvas, 0, p.from, wf.width, p.lines, 0, p.to, wf.width, p.lines);
  }

  requestRedraw(): void {
    this.#spectrumDirty = true;
    this.#requestFrame();
  }

  #requestFrame(): void {
    (this.#deps.clock ?? drawClock).request(this.#draw);
  }

  readonly #draw = (): void => {
    this.#flushRows();
    if (this.#spectrumDirty) {
      this.#spectrumDirty = false;
      this.#drawSpectrum();
    }
  };

  /** Text widths by font and text: the dial's label changes only when the radio moves. */
  #widths = new Map<string, number>();
  #textWidth(ctx: CanvasRenderingContext2D, text: string): number {
    const key = `${ctx.font}|${text}`;
    let w = this.#widths.get(key);
    if (w === undefined) {
      if (this.#widths.size > 64) this.#widths.clear();
      w = ctx.measureText(text).width;
      this.#widths.set(key, w);
    }
    return w;
  }

  #drawSpectrum(): void {
    const c = this.#spec;
    const ctx = c?.getContext('2d');
    if (!c || !ctx) return;
    this.redraws++;
    const W = c.width;
    const H = c.height;
    const r = this.#dpr;
    const v = this.#deps.view();

    const bg = ctx.createLinearGradient(0, 0, 0, H);
    bg.addColorStop(0, '#3d0b0b');
    bg.addColorStop(1, '#120404');
    ctx.fillStyle = bg;
    ctx.fillRect(0, 0, W, H);

    const n = Math.max(2, W);
    if (this.#linePoints.length !== n) {
      this.#linePoints = new Float32Array(n);
      this.#lineLevels = new Float64Array(n);
      this.#lineInFilter = new Float64Array(n);
    }
    const xs = this.#linePoints;
    const levels = this.#lineLevels;
    const inFilter = this.#lineInFilter;
    let inFilterCount = 0;
    for (let i = 0; i < n; i++) {
      const p = n > 1 ? i / (n - 1) : 0;
      const hz = audioAt(v.geom, p);
      const level = this.#average.at(hz);
      xs[i] = level;
      levels[i] = level;
      if (v.filter && hz >= v.filter[0] && hz <= v.filter[1]) inFilter[inFilterCount++] = level;
    }
    // The scale moves once for every frame that came since the last redraw, as if each had been drawn.
    this.#scale.follow(scaleTarget(levels, inFilter.subarray(0, inFilterCount), this.scaleN, this.scaleG), Math.max(1, this.#framesSinceLine));
    this.#framesSinceLine = 0;
    const scale = this.#scale;

    // Level lines every 10 dB.
    ctx.strokeStyle = 'rgba(255,255,255,0.08)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let db = Math.ceil(scale.low / 10) * 10; db <= scale.high; db += 10) {
      const y = Math.round(scale.y(db, H, r)) + 0.5;
      ctx.moveTo(0, y);
      ctx.lineTo(W, y);
    }
    ctx.stroke();

    const xOfAudio = (hz: number) => {
      const pct = (hz - v.geom.start) / v.geom.span;
      return (v.geom.flipped ? 1 - pct : pct) * W;
    };

    // Radio-frequency grid with its labels.
    if (v.dialHz > 0) {
      const step = gridStep(v.geom.span);
      const a = v.rfOf(audioAt(v.geom, 0));
      const b = v.rfOf(audioAt(v.geom, 1));
      const lo = Math.min(a, b);
      const hi = Math.max(a, b);
      ctx.strokeStyle = 'rgba(255,255,255,0.10)';
      ctx.fillStyle = 'rgba(230,230,230,0.75)';
      ctx.font = `${10 * r}px monospace`;
      ctx.textBaseline = 'bottom';
      ctx.beginPath();
      for (let f = Math.ceil(lo / step) * step; f <= hi; f += step) {
        const x = ((f - a) / (b - a)) * W;
        ctx.moveTo(Math.round(x) + 0.5, 0);
        ctx.lineTo(Math.round(x) + 0.5, H);
        ctx.fillText(mhz(f), x + 2 * r, H - 2 * r);
      }
      ctx.stroke();
    }

    // The receive filter.
    if (v.filter) {
      const x1 = xOfAudio(v.filter[0]);
      const x2 = xOfAudio(v.filter[1]);
      ctx.fillStyle = 'rgba(210,210,210,0.16)';
      ctx.fillRect(Math.min(x1, x2), 0, Math.abs(x2 - x1), H);
    }

    // The line and the area under it.
    if (this.#average.avg) {
      const fill = ctx.createLinearGradient(0, 0, 0, H);
      fill.addColorStop(0, 'rgba(90,240,150,0.45)');
      fill.addColorStop(1, 'rgba(90,240,150,0.08)');
      // The line is built once: the area under it is the same points closed along the bottom.
      const line = new Path2D();
      for (let i = 0; i < n; i++) {
        const x = (i / (n - 1)) * W;
        const y = scale.y(xs[i], H, r);
        if (i === 0) line.moveTo(x, y);
        else line.lineTo(x, y);
      }
      const area = new Path2D(line);
      area.lineTo(W, H);
      area.lineTo(0, H);
      area.closePath();
      ctx.fillStyle = fill;
      ctx.fill(area);
      ctx.strokeStyle = '#5af096';
      ctx.lineWidth = Math.max(1, 1.2 * r);
      ctx.stroke(line);
    }

    // The dial: a red line at the carrier offset, with the dial frequency once the radio told it.
    if (v.carrierOffset > 0) {
      const x = xOfAudio(v.carrierOffset);
      ctx.strokeStyle = '#ff3b30';
      ctx.lineWidth = Math.max(1, 1.5 * r);
      ctx.beginPath();
      ctx.moveTo(x, 0);
      ctx.lineTo(x, H);
      ctx.stroke();
      if (!(v.dialHz > 0)) return;
      const text = mhz(v.dialHz);
      ctx.font = `bold ${15 * r}px system-ui, sans-serif`;
      ctx.fillStyle = '#fff';
      ctx.textBaseline = 'top';
      const w = this.#textWidth(ctx, text);
      const gap = 4 * r;
      ctx.fillText(text, x + gap + w <= W ? x + gap : x - gap - w, 2 * r);
    }
  }
}
