// The QSO entry form's text rules: the call field, the received exchange, where a word clicked in
// the receive panes goes, and the exchange serial going back after a deletion.

import { normCall } from '../settings/normalise';
import { callFault } from './callShape';

/** Upper case, only A-Z, 0-9 and "/", at most 12 characters. */
export const normaliseCall = (text: unknown): string => normCall(text);

/** What the call field keeps of typed text: a frequency being typed (digits and points) or a call. */
export function callFieldText(text: string): string {
  const t = text.toUpperCase().trim();
  return /^[\d.]*$/.test(t) ? t.slice(0, 12) : normaliseCall(t);
}

/**
 * The call field holds a frequency: 3 characters or more, only digits and points, at least one
 * digit. Every form the program shows a frequency in ("7.045.000") is one; so is a half-typed
 * "14080." — a text of digits and points is never a call.
 */
export const isFrequencyText = (text: string): boolean => text.length >= 3 && /^[\d.]+$/.test(text) && /\d/.test(text);

/** A call that can be logged: 3 characters or more, a letter among them, and the shape of a call. */
export const isLoggableCall = (call: string): boolean => callFault(call) === null;

// A number received in the letters shift: each key of the top row shares its Baudot code with a figure.
const TOP_ROW: Record<string, string> = { Q: '1', W: '2', E: '3', R: '4', T: '5', Y: '6', U: '7', I: '8', O: '9', P: '0' };

/**
 * Trimmed and upper case; 3 to 5 top-row letters read as figures; a number of 1 or 2 digits padded
 * to 3 as a serial ("5" and "05" become "005"), except where the exchange is a zone (`padSerial`
 * false): a zone keeps the form it was sent in ("5", "05").
 */
export function normaliseReceivedExchange(text: unknown, padSerial = true): string {
  let t = String(text ?? '').trim().toUpperCase();
  if (/^[QWERTYUIOP]{3,5}$/.test(t)) t = [...t].map((c) => TOP_ROW[c]).join('');
  if (padSerial && /^\d{1,2}$/.test(t)) t = t.padStart(3, '0');
  return t;
}

/** A clicked word that goes straight to the received exchange: 1 to 4 digits. */
export const isExchangeNumber = (word: unknown): boolean => /^\d{1,4}$/.test(String(word ?? '').trim());

/** A Maidenhead locator of 4 or 6 characters. */
export const isLocator = (word: string): boolean => /^[A-R]{2}\d{2}([A-X]{2})?$/.test(word);

export type EntryField = 'call' | 'rstSent' | 'exchSent' | 'rstRcvd' | 'exchRcvd' | 'name' | 'qth' | 'grid' | 'note';

/** The fields in display order (Tab moves along it). */
export const ENTRY_FIELDS: readonly EntryField[] = ['call', 'rstSent', 'exchSent', 'rstRcvd', 'exchRcvd', 'name', 'qth', 'grid', 'note'];

/** The first shown of Exch rx, Name, QTH and Note, where the focus goes once a call is in. */
export function firstExchangeField(shown: (f: EntryField) => boolean): EntryField | null {
  for (const f of ['exchRcvd', 'name', 'qth', 'note'] as const) if (shown(f)) return f;
  return null;
}

/** The field after (or before) `from` among the shown ones, wrapping around. */
export function nextField(from: EntryField, back: boolean, shown: (f: EntryField) => boolean): EntryField {
  const list = ENTRY_FIELDS.filter((f) => f === 'call' || shown(f));
  const at = Math.max(0, list.indexOf(from));
  return list[(at + (back ? list.length - 1 : 1)) % list.length];
}

export interface WordTarget {
  field: 'grid' | 'name' | 'qth';
  value: string;
  focus: EntryField | null;
}

/**
 * Where a word clicked in a receive pane goes: a locator to Loc; otherwise to an empty Name, else
 * added to the QTH's words. Null when it goes nowhere or changes nothing.
 */
export function exchWordTarget(
  word: unknown,
  fields: { name: string; qth: string },
  shown: (f: EntryField) => boolean,
): WordTarget | null {
  const w = String(word ?? '').trim().toUpperCase();
  if (w === '') return null;
  if (isLocator(w) && shown('grid')) return { field: 'grid', value: w, focus: shown('note') ? 'note' : null };
  if (!shown('name') && !shown('qth')) return null;
  if (shown('name') && fields.name.trim() === '') return { field: 'name', value: w, focus: 'name' };
  const qth = fields.qth.trim();
  const focus = shown('qth') ? 'qth' : null;
  if (qth === '') return { field: 'qth', value: w, focus };
  if (qth.split(/\s+/).includes(w)) return null;
  return { field: 'qth', value: `${fields.qth.trimEnd()} ${w}`, focus };
}

/**
 * Whether deleting a QSO takes the exchange serial one back: the exchange is a serial and the QSO
 * was sent the number just before it.
 */
export function serialGoesBack(exchIsSerial: boolean, exch: string, removedExchSent: string): boolean {
  if (!exchIsSerial || !/^\d+$/.test(removedExchSent)) return false;
  return Number(removedExchSent) === Number(exch.trim()) - 1;
}

/** The notice after logging. */
export function loggedNotice(
  call: string,
  freqText: string,
  logFreqMode: string,
  udp: { enabled: boolean; host: string; port: number },
  pick: (it: string, en: string) => string = (_, en) => en,
): string {
  const base = `${call} ${pick('registrato', 'logged')} · ${freqText} ${logFreqMode === 'dial' ? '(dial)' : '(mark)'}`;
  return udp.enabled ? `${base} · UDP ${udp.host}:${udp.port}` : base;
}
