// Whether a text (already normalised: A-Z, 0-9 and "/") can be a callsign at all. Only what no
// call ever looks like is refused, so that every real call passes: portable and prefixed forms
// (DL/K1AR/P, K1AR/7, KH6/W1AW), prefixes that begin with a digit (3DA0XX, 4U1ITU, 2E0ABC), calls
// without a suffix or with a year for a number (OP2000, 9A1000A) and calls without a digit (RAEM).
// What it catches is what a call followed by a frequency or a report typed into the same field
// gives: K1AR7045000, K1AR599.

/** Why a text cannot be a call. */
export type CallFault =
  /** fewer than 3 characters */
  | 'short'
  /** no letter at all */
  | 'letter'
  /** a "/" with nothing before or after it */
  | 'slash'
  /** more than four digits in a row: no call's number is longer than a year */
  | 'digits'
  /** digits after the letters that follow the call's number: a call ends with its suffix */
  | 'tail';

// An optional digit that begins the prefix (3DA0, 4U1), the prefix's letters, the number, the
// suffix's letters and then more digits.
const DIGITS_AFTER_SUFFIX = /^\d*[A-Z]+\d+[A-Z][A-Z0-9]*\d$/;

/** The reason the text cannot be a call, or null when it can be one. */
export function callFault(call: string): CallFault | null {
  if (call.length < 3) return 'short';
  if (!/[A-Z]/.test(call)) return 'letter';
  const parts = call.split('/');
  if (parts.some((p) => p === '')) return 'slash';
  if (/\d{5}/.test(call)) return 'digits';
  if (parts.some((p) => DIGITS_AFTER_SUFFIX.test(p))) return 'tail';
  return null;
}
