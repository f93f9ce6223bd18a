// How the main window shares its height. The top bar, the QSO entry and the function keys keep
// their natural height; the waterfall (spectrum + waterfall) and the receive panes are the two
// parts with height handles, and they give up height first when the window is shorter than what
// the operator asked of them. Both shrink in proportion to what they hold above their floor. Only
// when even their floors leave too little room (a window near its minimum size, long Italian
// labels that wrap) is the whole column drawn smaller, so that every part stays on screen.

export interface PaneHeights {
  /** Spectrum plus waterfall, CSS pixels. */
  waterfall: number;
  /** The receive panel's body with both panes, CSS pixels. */
  rx: number;
}

/**
 * The least each part keeps when the window is short: a 30 px spectrum over a 60 px waterfall; the
 * receive panes' floor here is only a first guess until `rxFloor` has measured their lines.
 */
export const PANE_FLOORS: PaneHeights = { waterfall: 90, rx: 80 };

/** Lines of text the receive panes always show: enough to click a call and its exchange as they come. */
export const RX_LEAST_LINES = 5;

/**
 * The receive panes' floor from a measurement: the body's height, the text area's inner height
 * (with its padding) and line height, all in the same pixels. What the body holds besides the text
 * (the panes' titles, borders) stays; the text gets `lines` whole lines.
 */
export function rxFloor(m: { body: number; text: number; padding: number; lineHeight: number }, lines = RX_LEAST_LINES): number {
  if (![m.body, m.text, m.padding, m.lineHeight].every(Number.isFinite) || m.lineHeight <= 0) return PANE_FLOORS.rx;
  return Math.ceil(m.body - m.text + m.padding + lines * m.lineHeight);
}

/**
 * The receive panes' floor in a window too short for their five lines even with the column drawn
 * at its least scale: the QSO entry and the F-keys below them come first, so the panes keep only
 * what is left at that scale (`left`), and never less than the first guess.
 */
export function rxFloorWithin(fiveLines: number, left: number): number {
  return Math.max(PANE_FLOORS.rx, Math.min(fiveLines, Math.floor(left)));
}

/**
 * The heights the two parts get when `room` pixels are left for them. What they want (`want`,
 * the stored heights) is given when it fits; otherwise the shortage is taken from each in
 * proportion to its height above its floor, and neither goes below its floor (nor above its want).
 */
export function fitPanes(room: number, want: PaneHeights, floor: PaneHeights = PANE_FLOORS): PaneHeights {
  const lo = { waterfall: Math.min(floor.waterfall, want.waterfall), rx: Math.min(floor.rx, want.rx) };
  if (!Number.isFinite(room) || want.waterfall + want.rx <= room) return { ...want };
  if (room <= lo.waterfall + lo.rx) return lo;
  const spareWf = want.waterfall - lo.waterfall;
  const spareRx = want.rx - lo.rx;
  const keep = (room - lo.waterfall - lo.rx) / (spareWf + spareRx);
  const waterfall = lo.waterfall + Math.floor(spareWf * keep);
  return { waterfall, rx: Math.floor(room) - waterfall };
}

/** The smallest the column is drawn, and the step by which it grows back. */
export const MIN_SCALE = 0.6;
const SCALE_STEP = 0.05;

export interface ScaleState {
  /** How the column is drawn: 1, or smaller while its parts do not fit. */
  scale: number;
  /** The window size (width × height) the state was found for. */
  window: string;
  /** The smallest scale found too large for this window size (Infinity: none yet). */
  tooLarge: number;
}

export const FIRST_SCALE: ScaleState = { scale: 1, window: '', tooLarge: Number.POSITIVE_INFINITY };

/**
 * One step of finding the scale of the column, from a measurement at the current scale: `window`
 * names the window's size, `available` is its height for the column (window pixels), `needed` what
 * the column's parts need with both panes at their floors (the column's own pixels). A column that
 * does not fit is drawn smaller at once by just as much as it lacks (its lines then wrap less, so it
 * fits); one that fits grows back by a step at a time, and never again to a scale that was too
 * large for this window size, so the steps end.
 */
export function nextScale(state: ScaleState, window: string, available: number, needed: number): ScaleState {
  const s = window === state.window ? state : { ...state, window, tooLarge: Number.POSITIVE_INFINITY };
  if (needed * s.scale > available + 0.5) {
    const scale = Math.max(MIN_SCALE, Math.floor((available / needed) * 100) / 100);
    return { ...s, scale: Math.min(scale, s.scale), tooLarge: Math.min(s.tooLarge, s.scale) };
  }
  if (s.scale >= 1) return s;
  const up = Math.min(1, Math.round((s.scale + SCALE_STEP) * 100) / 100);
  return up < s.tooLarge && needed * up <= available ? { ...s, scale: up } : s;
}
