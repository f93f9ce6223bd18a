// The normalised ADIF text that read_adif_text answers, read back into records: one map per
// record from the upper-case field name to its value, in the order the fields first appear. Field
// lengths in this text count UTF-16 code units (the normaliser made them so).

export type AdifRecord = Map<string, string>;

const LT = 0x3c;
const GT = 0x3e;
const COLON = 0x3a;

const isNameChar = (c: number) =>
  (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x5f;
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;
const isLetter = (c: number) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);

/** Where the records start: right after the first "<eoh>" in any case, else at the start. */
function recordsStart(text: string): number {
  const m = /<eoh>/i.exec(text);
  return m ? m.index + 5 : 0;
}

/** The records of the text one by one, so a long file can be read in slices. */
export function* adifRecords(text: string): Generator<AdifRecord, void, undefined> {
  let pos = recordsStart(text);
  let rec: AdifRecord = new Map();
  const end = text.length;
  while (pos < end) {
    const lt = text.indexOf('<', pos);
    if (lt < 0) break;
    // "<", a name, optionally ":" and digits, optionally ":" and one letter, ">".
    let i = lt + 1;
    while (i < end && isNameChar(text.charCodeAt(i))) i++;
    const nameEnd = i;
    let length = -1;
    let ok = nameEnd > lt + 1;
    if (ok && i < end && text.charCodeAt(i) === COLON) {
      const digits = ++i;
      while (i < end && isDigit(text.charCodeAt(i))) i++;
      if (i === digits) ok = false;
      else {
        length = Number(text.slice(digits, i));
        if (i + 1 < end && text.charCodeAt(i) === COLON && isLetter(text.charCodeAt(i + 1))) i += 2;
      }
    }
    if (!ok || i >= end || text.charCodeAt(i) !== GT) {
      pos = lt + 1;
      continue;
    }
    pos = i + 1;
    const name = text.slice(lt + 1, nameEnd).toUpperCase();
    if (name === 'EOR') {
      if (rec.size > 0) yield rec;
      rec = new Map();
      continue;
    }
    if (length < 0) continue;
    const valueEnd = Math.min(end, pos + length);
    rec.set(name, text.slice(pos, valueEnd));
    pos = valueEnd;
  }
  if (rec.size > 0) yield rec;
}

export function parseAdifRecords(text: string): AdifRecord[] {
  return [...adifRecords(text)];
}
