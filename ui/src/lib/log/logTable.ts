// What the log window shows of the open log: the text of each cell, which rows the QSO table
// renders (newest first, or the FIND result), the counter, the heading of the recent box and the
// dates of a log in the catalogue.

import { formatFreq } from '../freq/rigFrequencyModel';
import type { LogColumn } from '../settings/defaults';
import type { FindResult } from './logIndex';
import type { Qso } from './records';

export const PAGE_ROWS = 300;
export const FIND_MAX = 15;
export const RECENT_ROWS = 4;

export const utcDate = (ts: number): string => new Date(ts).toISOString().slice(0, 10);
export const utcTime = (ts: number): string => new Date(ts).toISOString().slice(11, 16);

/** A column of the tables: one of the optional ones, or the call. */
export type TableColumn = LogColumn | 'call';

export function cellText(col: TableColumn, q: Qso): string {
  switch (col) {
    case 'num':
      return String(q.serialSent);
    case 'date':
      return utcDate(q.ts);
    case 'utc':
      return utcTime(q.ts);
    case 'freq':
      return formatFreq(q.freqHz);
    case 'op':
      return q.operator ?? '';
    default:
      return q[col] ?? '';
  }
}

/** The columns in table order: the call always between `utc` and `band`. */
export function tableColumns(shown: readonly LogColumn[]): TableColumn[] {
  const early: readonly LogColumn[] = ['num', 'date', 'utc'];
  return [...shown.filter((c) => early.includes(c)), 'call', ...shown.filter((c) => !early.includes(c))];
}

/**
 * Column widths in em of the log font: a fixed-pitch character is 0.6 em, the cell's padding 1 em;
 * wide enough for the longest usual value and the header.
 * The exchanges, name, QTH and note have none: they share what is left (at least `FLEX_MIN_EM`
 * each), and long texts are clipped inside their cells (at 16 em, the note at 30 em).
 */
export const COLUMN_EM: Partial<Record<TableColumn | 'del', number>> = {
  num: 4.2,
  date: 7.3,
  utc: 4.3,
  call: 8.5,
  band: 4.3,
  freq: 7.3,
  rstSent: 4.8,
  rstRcvd: 4.8,
  grid: 6,
  op: 8.5,
  del: 2,
};
export const FLEX_MIN_EM = 6;

/** Texts longer than this show whole in their cell's tooltip. */
export const TIP_OVER_CHARS = 14;

/** The tooltip of an editable cell: the whole text when it is long or the cell cuts it, else none. */
export const cellTip = (text: string, cut: boolean): string | null => (text.length > TIP_OVER_CHARS || (cut && text !== '') ? text : null);

/** The table's narrowest width in em, below which it scrolls sideways. */
export const tableMinEm = (columns: readonly TableColumn[]): number =>
  columns.reduce((sum, c) => sum + (COLUMN_EM[c] ?? FLEX_MIN_EM), COLUMN_EM.del!);

/**
 * The rows a scrolled table draws: those in view and `overscan` more on each side. Rows are `rowH`
 * pixels high and start `headH` pixels into the scrolled content.
 */
export function visibleRange(scrollTop: number, viewH: number, headH: number, rowH: number, count: number, overscan = 6): [number, number] {
  const h = Math.max(1, rowH);
  const top = Math.floor((scrollTop - headH) / h);
  const first = Math.max(0, Math.min(count, top - overscan));
  const last = Math.max(first, Math.min(count, top + Math.ceil(viewH / h) + 1 + overscan));
  return [first, last];
}

/** The FIND text as typed: upper case, at most 15 characters. */
export const findText = (typed: string): string => typed.toUpperCase().slice(0, FIND_MAX);

export interface ShownRows {
  rows: readonly Qso[];
  /** More QSOs than rows: the table ends with the row that asks to scroll on. */
  more: boolean;
}

/** The FIND search runs while auto-follow is off and the text is not blank. */
export const searchMode = (autoFollow: boolean, find: string): boolean => !autoFollow && find.trim() !== '';

/** The rows of the QSO table: the first of a search, else the latest of the log, newest on top. */
export function shownRows(qsos: readonly Qso[], search: FindResult | null, limit: number): ShownRows {
  if (search) return { rows: search.qsos.slice(0, limit), more: search.qsos.length > limit };
  const from = Math.max(0, qsos.length - limit);
  return { rows: qsos.slice(from).reverse(), more: from > 0 };
}

/** Scrolled so that fewer than 400 pixels remain below what is visible. */
export const nearEnd = (scrollTop: number, clientHeight: number, scrollHeight: number): boolean =>
  scrollTop + clientHeight > scrollHeight - 400;

type Pick = (it: string, en: string) => string;

/** "not in the log", or "{n} QSO(s)". */
export function qsoCount(n: number, pick: Pick): string {
  if (n === 0) return pick('non è nel log', 'not in the log');
  return pick(`${n} QSO`, `${n} QSO${n === 1 ? '' : 's'}`);
}

/** The recent box's heading and whether it is green (it shows QSOs). */
export function recentHeading(call: string, total: number, pick: Pick): { text: string; found: boolean } {
  if (call.length < 3) return { text: pick('Ultimi QSO: scrivi il nominativo nel modulo QSO', 'Last QSOs: type the call in the QSO form'), found: false };
  if (total === 0) return { text: `${call}: ${pick('non è nel log', 'not in the log')}`, found: false };
  const head = pick(`Ultimi QSO con ${call}`, `Last QSOs with ${call}`);
  const tail = total > RECENT_ROWS ? pick(` (${RECENT_ROWS} di ${total})`, ` (${RECENT_ROWS} of ${total})`) : ` (${total})`;
  return { text: head + tail, found: true };
}

/** The dates of a log: "empty" without QSOs, one date, or the first and last date. */
export function logDates(firstTs: number | null, lastTs: number | null, pick: Pick): string {
  if (firstTs === null || lastTs === null) return pick('vuoto', 'empty');
  const a = utcDate(firstTs);
  const b = utcDate(lastTs);
  return a === b ? a : `${a} – ${b}`;
}

/** Count and time span of QSOs held in memory. */
export function spanOf(qsos: readonly Qso[]): { count: number; firstTs: number | null; lastTs: number | null } {
  let first: number | null = null;
  let last: number | null = null;
  for (const q of qsos) {
    if (first === null || q.ts < first) first = q.ts;
    if (last === null || q.ts > last) last = q.ts;
  }
  return { count: qsos.length, firstTs: first, lastTs: last };
}

/** The name proposed for a new log: "Log " and today's UTC date. */
export const newLogName = (now: number): string => `Log ${utcDate(now)}`;
