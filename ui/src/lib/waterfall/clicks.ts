// What a click on the spectrum or the waterfall tunes, and which stations carry a label.

import { inView, positionOf, type ViewGeometry } from './geometry';

/** Below this the click is on nothing an RTTY station could use. */
export const CLICK_MIN_HZ = 50;

/** The mark a click moves: only the receive mark, or the receive and transmit mark together. */
export type ClickTune = { mark: 'rx' | 'both'; hz: number } | null;

/**
 * A click at an audio tone: nothing below 50 Hz; `snap` (when given) moves it onto a peak first.
 * In SPLIT UP a plain click moves only the receive mark (the transmitter stays on the dial's
 * station), Ctrl+click moves both; in SIMPLEX every click moves both.
 */
export function clickTune(audioHz: number, splitMode: boolean, ctrl: boolean, snap?: (hz: number) => number): ClickTune {
  if (!(audioHz >= CLICK_MIN_HZ)) return null;
  const hz = Math.round(snap ? snap(audioHz) : audioHz);
  return { mark: splitMode && !ctrl ? 'rx' : 'both', hz };
}

export interface LabelledSpot {
  audio_hz: number;
  call: string;
  timestamp_ms: number;
}

/**
 * The station labels: one per call, at its newest report (the spot store keeps a call twice when
 * two reports fall in different 50 Hz cells, and both are the same station), only those in view.
 */
export function stationLabels<S extends LabelledSpot>(spots: readonly S[], geom: ViewGeometry): { spot: S; x: number }[] {
  const newest = new Map<string, S>();
  for (const s of spots) {
    if (typeof s.audio_hz !== 'number' || !Number.isFinite(s.audio_hz) || typeof s.call !== 'string' || s.call === '') continue;
    const had = newest.get(s.call);
    if (!had || !(had.timestamp_ms > s.timestamp_ms)) newest.set(s.call, s);
  }
  const out: { spot: S; x: number }[] = [];
  for (const spot of newest.values()) {
    const x = positionOf(geom, spot.audio_hz);
    if (inView(x)) out.push({ spot, x });
  }
  return out;
}
