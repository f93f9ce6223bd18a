import { describe, expect, it } from 'vitest';
import { adifFileText, adifHeader, adifRecord } from './formatter';
import { Slicer, adifFileParts } from './slices';
import { qso } from '../log/testQsos';
import type { Qso } from '../log/records';

const NOW = Date.UTC(2024, 2, 5, 12, 30, 0);
const NAMES = ['JÖRG', '李 华', '😀 SMILEY', "O'NEIL"];
const list = (n: number): Qso[] => Array.from({ length: n }, (_, i) => qso({ call: `K${i}AB`, name: NAMES[i % NAMES.length] }));
const record = (q: Qso) => adifRecord(q);

/** A slicer whose every slice is over at once, so the records are made across many pauses. */
const pausing = () => {
  let t = 0;
  let pauses = 0;
  const slicer = new Slicer(
    async () => void pauses++,
    () => (t += 100),
  );
  return { slicer, pauses: () => pauses };
};

async function partsOf(qsos: readonly Qso[], size: number, slicer = new Slicer()): Promise<string[]> {
  const parts: string[] = [];
  for await (const part of adifFileParts(qsos, record, size, slicer, NOW)) parts.push(part);
  return parts;
}

describe('adifFileParts', () => {
  const longest = (qsos: readonly Qso[]) => Math.max(...qsos.map((q) => record(q).length + 1));

  it.each([
    ['no QSOs, one part: the header', 0, 4096, 1],
    ['a part for each record, the header with the first, when the size is tiny', 40, 1, 40],
    ['parts of a few records each', 1000, 2048, null],
    ['one part when the size is unbounded', 300, Infinity, 1],
  ])('%s', async (_, count, size, expectedParts) => {
    const qsos = list(count);
    const { slicer, pauses } = pausing();
    const parts = await partsOf(qsos, size, slicer);
    if (expectedParts !== null) expect(parts).toHaveLength(expectedParts);
    else expect(parts.length).toBeGreaterThan(3);
    // Together the file a single write would hold, cut only at line ends.
    expect(parts.join('')).toBe(adifFileText(qsos, record, NOW));
    for (const part of parts) expect(part.endsWith('\n')).toBe(true);
    // A part passes its size by one record (and the header) at most, so no message grows with the log.
    if (count > 0 && Number.isFinite(size))
      for (const part of parts) expect(part.length).toBeLessThan(size + longest(qsos) + adifHeader(NOW).length);
    if (count >= 1000) expect(pauses()).toBeGreaterThan(0);
  });
});
