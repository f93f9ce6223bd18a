// Long work on the page in slices: a loop asks `due()` as it goes and, when its slice has run long
// enough, awaits `pause()` so the page can draw and answer between slices. A log of 100 000 QSOs
// is formatted, hashed and read this way without one long task.

import type { Qso } from '../log/records';
import { adifHeader } from './formatter';
import { AdifImporter, type ImportResult } from './importAdif';
import { adifRecords } from './records';

const SLICE_MS = 12;
const CHECK_EVERY = 128;

/** Resolves at the next task of the page (a message, which no timer clamp delays). */
export function nextTask(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((r) => setTimeout(r, 0));
  return new Promise((resolve) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      resolve();
    };
    ch.port2.postMessage(null);
  });
}

export class Slicer {
  #start: number;
  #count = 0;
  readonly #now: () => number;
  readonly #pause: () => Promise<void>;

  constructor(pause: () => Promise<void> = nextTask, now: () => number = () => performance.now()) {
    this.#pause = pause;
    this.#now = now;
    this.#start = now();
  }

  /** True every so often once the slice has used its time; then await `pause()`. */
  due(): boolean {
    if (++this.#count % CHECK_EVERY !== 0) return false;
    return this.#now() - this.#start >= SLICE_MS;
  }

  async pause(): Promise<void> {
    await this.#pause();
    this.#start = this.#now();
  }
}

/**
 * `adifFileText` in pieces of about `size` characters each (a piece ends with a whole line), its
 * records made in slices: a long file goes on its way piece by piece and is never held whole.
 */
export async function* adifFileParts(
  qsos: readonly Qso[],
  record: (q: Qso) => string,
  size: number,
  slicer = new Slicer(),
  now = Date.now(),
): AsyncGenerator<string, void, undefined> {
  let lines: string[] = [adifHeader(now)];
  let length = lines[0].length;
  for (const q of qsos) {
    const line = record(q) + '\n';
    lines.push(line);
    length += line.length;
    if (length >= size) {
      yield lines.join('');
      lines = [];
      length = 0;
    }
    if (slicer.due()) await slicer.pause();
  }
  if (lines.length > 0) yield lines.join('');
}

/** One hash of a list's records in order (with the list's length), in slices. */
export async function contentHashSliced(qsos: readonly Qso[], hash: (q: Qso) => number, slicer = new Slicer()): Promise<string> {
  let a = 0x811c9dc5;
  let b = qsos.length >>> 0;
  for (let i = 0; i < qsos.length; i++) {
    const h = hash(qsos[i]);
    const lo = h >>> 0;
    const hi = Math.floor(h / 4294967296) >>> 0;
    a = Math.imul(a ^ lo, 16777619) ^ hi;
    b = Math.imul(b ^ hi, 2246822519) ^ lo;
    b = (b << 13) | (b >>> 19);
    if (slicer.due()) await slicer.pause();
  }
  return `${qsos.length}:${(a >>> 0).toString(16)}${(b >>> 0).toString(16).padStart(8, '0')}`;
}

/** `importAdif` in slices. */
export async function importAdifSliced(text: string, bandOf: (hz: number) => string, slicer = new Slicer()): Promise<ImportResult> {
  const importer = new AdifImporter(bandOf);
  for (const r of adifRecords(text)) {
    importer.take(r);
    if (slicer.due()) await slicer.pause();
  }
  await slicer.pause();
  return importer.finish();
}
