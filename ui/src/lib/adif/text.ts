// Small text rules that the ADIF reader and writers share: field lengths in UTF-8 bytes, decimal
// digits kept as text (a serial or a zone never passes through a floating-point number), UTC dates
// and times in the compact ADIF forms, and one fast hash of a text.

/** The number of UTF-8 bytes of a text (a lone surrogate counts as the 3 bytes of U+FFFD). */
export function utf8Length(text: string): number {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) n += 1;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 2; // four bytes for the two units of the pair
        i++;
      } else n += 2;
    } else n += 2;
  }
  return n;
}

export const isDigits = (text: string): boolean => /^[0-9]+$/.test(text);

/** A run of decimal digits without its leading zeros ("007" → "7", "000" → "0"). */
export function withoutLeadingZeros(digits: string): string {
  const t = digits.replace(/^0+/, '');
  return t === '' ? '0' : t;
}

const pad2 = (n: number) => (n < 10 ? '0' : '') + n;

/** The UTC date and time of Unix milliseconds as its parts. */
export function utcParts(ms: number): { y: number; mo: number; d: number; h: number; mi: number; s: number } {
  const t = new Date(ms);
  return { y: t.getUTCFullYear(), mo: t.getUTCMonth() + 1, d: t.getUTCDate(), h: t.getUTCHours(), mi: t.getUTCMinutes(), s: t.getUTCSeconds() };
}

/** "YYYYMMDD" in UTC. */
export function adifDate(ms: number): string {
  const p = utcParts(ms);
  return String(p.y).padStart(4, '0') + pad2(p.mo) + pad2(p.d);
}

/** "HHMMSS" in UTC. */
export function adifTime(ms: number): string {
  const p = utcParts(ms);
  return pad2(p.h) + pad2(p.mi) + pad2(p.s);
}

/** "YYYY-MM-DD HH:MM:SS" in UTC. */
export function isoSeconds(ms: number): string {
  const p = utcParts(ms);
  return `${String(p.y).padStart(4, '0')}-${pad2(p.mo)}-${pad2(p.d)} ${pad2(p.h)}:${pad2(p.mi)}:${pad2(p.s)}`;
}

/** A 53-bit hash of a text (cyrb53), to tell contents apart without keeping them. */
export function hashText(text: string, seed = 0): number {
  let h1 = 0xdeadbeef ^ seed;
  let h2 = 0x41c6ce57 ^ seed;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}
