// Which rows of the band map's list are drawn: only those in view and a few on either side. A
// cluster burst can put thousands of stations on one band; the list then costs what a screenful
// costs, whatever its length.

/** Rows drawn above and below the view, so that a short scroll finds them drawn. */
export const OVERSCAN_ROWS = 8;

/** A row's height for a font size: the list's line height. */
export const rowHeightPx = (fontPx: number) => fontPx * 1.35;

/** The rows from `start` up to, not including, `end` are drawn. */
export function rowsInView(count: number, rowPx: number, scrollTop: number, viewPx: number): { start: number; end: number } {
  if (count <= 0 || !(rowPx > 0)) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowPx);
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewPx)) / rowPx);
  const start = Math.min(count, Math.max(0, first - OVERSCAN_ROWS));
  return { start, end: Math.min(count, Math.max(start, last + OVERSCAN_ROWS)) };
}
