// How typed values become stored values. Text rules upper-case first (full Unicode: "ß" becomes
// "SS"), then drop every character outside the field's set, then cut to the field's length;
// nothing is trimmed. Number rules return null for a value that changes nothing.

import { UDP_FORMATS, type UdpFormat } from './defaults';

function keep(text: unknown, allowed: RegExp, max: number): string {
  const upper = String(text ?? '').toUpperCase();
  let out = '';
  for (const ch of upper) if (allowed.test(ch)) out += ch;
  return out.slice(0, max);
}

/** Call: A-Z, 0-9 and "/", at most 12. */
export const normCall = (text: unknown) => keep(text, /^[A-Z0-9/]$/, 12);
/** Operator's name: A-Z and space, at most 16. */
export const normName = (text: unknown) => keep(text, /^[A-Z ]$/, 16);
/** QTH: A-Z, 0-9, space and . , ' / ( ) -, at most 30. */
export const normQth = (text: unknown) => keep(text, /^[A-Z0-9 .,'/()-]$/, 30);
/** Locator: A-Z and 0-9, at most 6 (the pattern of a locator is not checked). */
export const normGrid = (text: unknown) => keep(text, /^[A-Z0-9]$/, 6);
/** Exchange: A-Z, 0-9, "/", space and "-", at most 16. */
export const normExch = (text: unknown) => keep(text, /^[A-Z0-9/ -]$/, 16);

export const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Lines kept by the receive panes: a finite number rounded to 20..1000; anything else 100. */
export function clampHistory(value: unknown): number {
  return isFiniteNumber(value) ? clamp(Math.round(value), 20, 1000) : 100;
}

/** Squelch from a slider: rounded to 0..100. */
export const squelchOf = (v: unknown) => (isFiniteNumber(v) ? clamp(Math.round(v), 0, 100) : null);
/** Transmit level in percent: rounded to 1..100. */
export const txLevelOf = (v: unknown) => (isFiniteNumber(v) ? clamp(Math.round(v), 1, 100) : null);
/** Transmit delay from the setter: a multiple of 5 ms within 0..200 (33 gives 35). */
export const txDelayOf = (v: unknown) => (isFiniteNumber(v) ? clamp(Math.round(v / 5) * 5, 0, 200) : null);
/** Seconds between AUTO CQ calls: rounded to 1..300. */
export const autoCqSecOf = (v: unknown) => (isFiniteNumber(v) ? clamp(Math.round(v), 1, 300) : null);
/** Manual carrier offset in hertz: rounded to 0..4000. */
export const offsetHzOf = (v: unknown) => (isFiniteNumber(v) ? clamp(Math.round(v), 0, 4000) : null);
/** A UDP port: the value rounded, when that is 1..65535 (12060.4 gives 12060; 0, 65536 and 65535.7 change nothing). */
export function udpPortOf(v: unknown): number | null {
  if (!isFiniteNumber(v)) return null;
  const n = Math.round(v);
  return n >= 1 && n <= 65535 ? n : null;
}

/** "F1" to "F12" and "CF1" to "CF12", exactly. */
export const isFkeyName = (v: unknown): v is string => typeof v === 'string' && /^C?F([1-9]|1[0-2])$/.test(v);

export const isUdpFormat = (v: unknown): v is UdpFormat => UDP_FORMATS.some((f) => f.id === v);

export function udpDefaultPort(format: string): number | null {
  return UDP_FORMATS.find((f) => f.id === format)?.port ?? null;
}

/**
 * The port after a change of format: the new format's own port when the port still is the old
 * format's own one; a port the operator chose himself stays.
 */
export function portAfterFormatChange(port: number, from: string, to: string): number {
  const next = udpDefaultPort(to);
  return next !== null && port === udpDefaultPort(from) ? next : port;
}

/** A serial exchange stepped by `step`, never below 0, keeping at least its width ("009" + 1 = "010"). */
export function stepSerial(exch: string, step: number): string {
  const text = exch.trim();
  const n = Math.max(0, parseInt(text, 10) + step);
  return String(n).padStart(text.length, '0');
}

/** A new operator id: "op-", the time in base 36, "-", five random base-36 characters. */
export function newOperatorId(now = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `op-${now.toString(36)}-${tail}`;
}
