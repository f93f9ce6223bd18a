// The geometry of the band map's frequency scale: zoom steps, sizes derived from the font, the row
// of a frequency, the ticks with their labels, the station labels pushed apart, and the drag that
// tunes the radio.

import { clampZoom } from './prefs';

/** Hz per pixel of each zoom index. */
export const ZOOM_HZ_PER_PX = [1, 2, 4, 6, 10, 15, 25, 40, 60, 100] as const;
export const MAJOR_STEPS = [50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000] as const;

export const hzPerPx = (zoom: number) => ZOOM_HZ_PER_PX[clampZoom(zoom)];

export interface ScaleSizes {
  /** Small font (ticks, centre). */
  s: number;
  /** Width of the scale column. */
  W: number;
  /** Height of a label row. */
  r: number;
}

export function scaleSizes(fontPx: number): ScaleSizes {
  const s = Math.max(10, Math.min(24, 0.85 * fontPx));
  return { s, W: Math.ceil(8 * 0.62 * s + 24), r: Math.ceil(1.35 * fontPx) };
}

/** The pixel row of a frequency; higher frequencies lie further down. */
export const yOf = (f: number, centre: number, k: number, height: number) => height / 2 + (f - centre) / k;

/** The first major step at least max(45, 3 s) pixels long; 10 kHz when none is. */
export function majorStep(k: number, s: number): number {
  const min = Math.max(45, 3 * s);
  return MAJOR_STEPS.find((step) => step / k >= min) ?? 10000;
}

export interface Tick {
  f: number;
  y: number;
  major: boolean;
  label: string;
}

/** A tick label: kHz with 0, 1 or 2 decimals as the major step is 1 kHz or more, 100 Hz or more, or less. */
export function tickLabel(f: number, major: number): string {
  const decimals = major >= 1000 ? 0 : major >= 100 ? 1 : 2;
  return (f / 1000).toFixed(decimals);
}

export function ticks(centre: number, k: number, height: number, s: number): Tick[] {
  if (!centre || height < 20) return [];
  const major = majorStep(k, s);
  const minor = major / 5;
  const low = centre - (height / 2) * k;
  const high = centre + (height / 2) * k;
  const first = Math.floor(low / minor);
  const out: Tick[] = [];
  for (let i = first; i * minor <= high; i++) {
    const f = i * minor;
    const q = f / major;
    const isMajor = Math.abs(q - Math.round(q)) < 1e-6;
    out.push({ f, y: Math.round(yOf(f, centre, k, height)) + 0.5, major: isMajor, label: isMajor ? tickLabel(f, major) : '' });
  }
  return out;
}

export interface ScaleItem {
  key: string;
  call: string;
  hz: number;
  color: string;
  italic: boolean;
  age: string;
  tip: string;
}

export interface PlacedLabel {
  item: ScaleItem;
  /** Exact row of its frequency (leader start). */
  y: number;
  top: number;
  atVfo: boolean;
}

/**
 * The labels in view, lowest frequency first, each at least one row below the one before. Labels
 * are only ever pushed downwards: once one lies below the bottom edge, so do all after it, and
 * neither they nor their leader lines are drawn (a crowded band holds thousands).
 */
export function placeLabels(items: readonly ScaleItem[], centre: number, k: number, height: number, r: number): PlacedLabel[] {
  const lo = centre - (height / 2 + r) * k;
  const hi = centre + (height / 2 + r) * k;
  const inView = items.filter((it) => it.hz >= lo && it.hz <= hi).sort((a, b) => a.hz - b.hz);
  const vfoHz = Math.max(60, 3 * k);
  const out: PlacedLabel[] = [];
  let prevTop = -Infinity;
  for (const item of inView) {
    const y = yOf(item.hz, centre, k, height);
    const top = Math.max(y - r / 2, prevTop + r);
    if (top >= height) break;
    prevTop = top;
    out.push({ item, y, top, atVfo: Math.abs(item.hz - centre) <= vfoHz });
  }
  return out;
}

/** The zoom index after one wheel turn: finer upwards, coarser downwards. */
export const wheelZoom = (zoom: number, deltaY: number) => clampZoom(deltaY < 0 ? zoom - 1 : zoom + 1);

export const DRAG_START_PX = 4;
export const DRAG_REPORT_MS = 150;
export const DRAG_HOLD_MS = 600;

/** A drag on the scale, from the press to the release; times in ms. */
export class ScaleDrag {
  #startY = 0;
  #startCentre = 0;
  #active = false;
  #lastReport = -Infinity;
  /** The centre while dragging (a multiple of 10 Hz), or null. */
  centre: number | null = null;

  get active(): boolean {
    return this.#active;
  }

  /** A primary-button press; starts a drag only with a frequency and someone to tell. */
  press(y: number, vfoHz: number, canReport: boolean): boolean {
    if (!vfoHz || !canReport) return false;
    this.#active = true;
    this.#startY = y;
    this.#startCentre = vfoHz;
    this.#lastReport = -Infinity;
    return true;
  }

  /**
   * A pointer move: null while it is not (yet) a drag; else whether the pointer is to be captured
   * now (the first time) and the offset to report, or null when the last report is too recent.
   * A move without the primary button held ends the drag: its release happened where this
   * element could not see it (the pointer is captured only once the drag has begun), so the hover
   * must not tune; `ended` is then what the release would have reported.
   */
  move(y: number, k: number, now: number, primaryHeld = true): { capture: boolean; report: number | null } | { ended: number | null } | null {
    if (!this.#active) return null;
    if (!primaryHeld) return { ended: this.release() };
    const dy = y - this.#startY;
    if (this.centre === null && Math.abs(dy) < DRAG_START_PX) return null;
    const capture = this.centre === null;
    this.centre = Math.round((this.#startCentre - dy * k) / 10) * 10;
    if (now - this.#lastReport < DRAG_REPORT_MS) return { capture, report: null };
    this.#lastReport = now;
    return { capture, report: this.centre - this.#startCentre };
  }

  /** Release or cancel: the final offset, or null when it never became a drag. */
  release(): number | null {
    if (!this.#active) return null;
    this.#active = false;
    return this.centre === null ? null : this.centre - this.#startCentre;
  }

  /** Lets the radio's own frequency take over again, unless another drag moved the centre since. */
  settle(centreAtRelease: number | null): void {
    if (!this.#active && this.centre === centreAtRelease) this.centre = null;
  }
}
