// What counts as a call in decoded text, and the words of RTTY traffic that never do.

export const CALL_RE = /^([A-Z0-9]{1,3}\/)?[A-Z0-9]{1,3}[0-9][A-Z0-9]{0,3}[A-Z](\/[A-Z0-9]{1,4})?$/;
export const LOCATOR_RE = /^[A-R]{2}\d{2}([A-X]{2})?$/;

export const OPERATING_WORDS: ReadonlySet<string> = new Set([
  'CQ', 'DE', 'TEST', 'QRZ', 'TU', '73', '88', '599', '5NN', '59', '5N', 'K', 'KN', 'SK', 'TNX', 'THX',
  'QSL', 'QSO', 'QRX', 'BK', 'BREAK', 'AGN', 'PSE', 'RST', 'RTTY', 'NAME', 'OP', 'QTH', 'LOC', 'HW',
  'HW?', 'UR', 'ES', 'FB', 'OM', 'YL', 'GM', 'GA', 'GE', 'GN', 'GL', 'DX', 'BTU', 'FER', 'CALL', 'RIG',
  'ANT', 'PWR', 'WX', 'HR', 'MY', 'IS', 'NR', 'BCNU', 'CUL', 'CPY',
]);

/** The call test for a pattern and a set of traffic words. */
export const callTest =
  (callRe: RegExp, markers: ReadonlySet<string>) =>
  (upper: string): boolean =>
    upper.length >= 3 && callRe.test(upper) && !markers.has(upper) && !LOCATOR_RE.test(upper);

/** True for an upper-case word that reads as a call: not a traffic word, not a locator. */
export const isCall = callTest(CALL_RE, OPERATING_WORDS);

export interface TextRun {
  text: string;
  /** The upper-case call when the run is a call chip. */
  call?: string;
}

const RUN = /[A-Za-z0-9/]+/g;

/** Splits text into plain runs and call chips (runs of letters, digits and "/" that `test` accepts). */
export function callRuns(s: string, test: (upper: string) => boolean = isCall): TextRun[] {
  const out: TextRun[] = [];
  let at = 0;
  for (const m of s.matchAll(RUN)) {
    const upper = m[0].toUpperCase();
    if (!test(upper)) continue;
    const i = m.index ?? 0;
    if (i > at) out.push({ text: s.slice(at, i) });
    out.push({ text: m[0], call: upper });
    at = i + m[0].length;
  }
  if (at < s.length) out.push({ text: s.slice(at) });
  return out;
}

export type WordClick = { kind: 'exchange' | 'word'; word: string } | null;

/**
 * What a single click on a word of text does: 1 to 4 digits are the received exchange (599 too,
 * although it is also a traffic word), traffic words and calls do nothing, other words go to the entry.
 */
export function singleClickWord(word: string): WordClick {
  const w = word.toUpperCase();
  if (/^\d{1,4}$/.test(w)) return { kind: 'exchange', word: w };
  if (w === '' || w.length > 12 || OPERATING_WORDS.has(w) || isCall(w)) return null;
  return { kind: 'word', word: w };
}

/** A double click makes any word of 12 characters or fewer the received exchange. */
export function doubleClickWord(word: string): string | null {
  const w = word.toUpperCase();
  return w !== '' && w.length <= 12 ? w : null;
}
