// Where each audio tone sits in the waterfall's view. The view is laid out in radio frequency:
// centred on the dial (the carrier offset), frequencies rising to the right on both sidebands, so on
// the lower sideband the audio runs from right to left.

import { SPLIT_GUARD_HZ } from '../radio/filterRules';

export interface ViewGeometry {
  /** Audio hertz at the view's centre. */
  centre: number;
  /** Lowest audio hertz in view. */
  start: number;
  span: number;
  /** True on the lower sideband: audio falls from left to right. */
  flipped: boolean;
}

export interface GeometryInput {
  carrierOffset: number;
  span: number;
  splitMode: boolean;
  txMarkHz: number;
  txSpaceHz: number;
  lowerSideband: boolean;
}

export function viewGeometry(g: GeometryInput): ViewGeometry {
  const co = g.carrierOffset;
  const centre =
    g.splitMode && co > 0
      ? Math.max(0, co - SPLIT_GUARD_HZ) + g.span / 2
      : co > 0
        ? co
        : (g.txMarkHz + g.txSpaceHz) / 2;
  return { centre, start: centre - g.span / 2, span: g.span, flipped: g.lowerSideband };
}

/** The audio at a horizontal position (0 = left edge, 1 = right edge). */
export function audioAt(v: ViewGeometry, p: number): number {
  return v.flipped ? v.start + (1 - p) * v.span : v.start + p * v.span;
}

/** The position of an audio tone in percent of the width (outside 0..100 when not in view). */
export function positionOf(v: ViewGeometry, hz: number): number {
  const pct = ((hz - v.start) / v.span) * 100;
  return v.flipped ? 100 - pct : pct;
}

export const inView = (pct: number) => pct >= 0 && pct <= 100;

/** The audio range [s, s + h) of one pixel column of a view `width` columns wide. */
export function columnStart(v: ViewGeometry, column: number, width: number): number {
  const h = v.span / width;
  return v.flipped ? v.start + v.span - (column + 1) * h : v.start + column * h;
}

/** The radio's receive filter in audio hertz (a lower-sideband filter lies at negative audio). */
export function filterAudio(lo: number | null, hi: number | null, lowerSideband: boolean): [number, number] | null {
  if (typeof lo !== 'number' || typeof hi !== 'number') return null;
  return lowerSideband ? [-hi, -lo] : [lo, hi];
}
