// The automatic ADIF copy of the open log (main window only): 800 ms after the last change the log
// is written to "<ADIF folder>/<log name>.adi", whole, or by appending the records of up to 20
// QSOs added at the end since the last write. Writes run one at a time, in order.
//
// What was last written survives a restart as "zuv-rtty.adifWritten" {sig, path}. Its signature
// covers the content (a hash of every record), so an edit of an earlier QSO that never reached the
// file (a failed rewrite, a quit within the 800 ms) is written at the next chance. A failure stays
// shown until a write succeeds. Records are only appended to a file whose earlier records were
// made with the same country data; new data rewrite the file whole.
//
// A rewrite longer than one part goes to adif_write in parts (see fileParts.ts); the program puts
// the file in place with its last part, so the file is only ever seen whole.

import type { Qso } from '../log/records';
import type { CachedRecords } from './recordCache';
import { Slicer, adifFileParts, contentHashSliced } from './slices';
import { PART_CHARS, writeInParts } from './fileParts';
import { errorText } from '../errorText';

export const ADIF_WRITTEN_KEY = 'zuv-rtty.adifWritten';
export const ADIF_DEBOUNCE_MS = 800;
const MAX_APPEND = 20;

/** What a write of the copy needs to know at its moment. */
export interface CopySettings {
  folder: string;
  myCall: string;
  myGrid: string;
  operators: unknown;
}

export interface AdifCopyDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  settings: () => CopySettings;
  /** The records as the station and country data of this moment make them. */
  records: () => CachedRecords;
  read: (key: string) => string | null;
  write: (key: string, value: string) => void;
  /** Path and error after every job. */
  report: (path: string | null, error: string | null) => void;
  slicer?: () => Slicer;
}

interface Written {
  key: string;
  /** The country data the file's records were made with: new data make an append a rewrite. */
  countryGeneration: number;
  list: readonly Qso[];
}


export class AdifCopy {
  path: string | null = null;
  error: string | null = null;
  #written: Written | null = null;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #queue: Promise<void> = Promise.resolve();
  #deps: AdifCopyDeps;

  constructor(deps: AdifCopyDeps) {
    this.#deps = deps;
  }

  /** Restarts the 800 ms wait; then the latest name and list are written. */
  schedule(name: string, qsos: readonly Qso[]): void {
    if (this.#timer) clearTimeout(this.#timer);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.write(name, qsos);
    }, ADIF_DEBOUNCE_MS);
  }

  /** Queues one write behind the previous ones; resolves when it has run. */
  write(name: string, qsos: readonly Qso[]): Promise<void> {
    this.#queue = this.#queue.then(() => this.#job(name, qsos)).catch((why) => console.error('ADIF copy', why));
    return this.#queue;
  }

  #key(name: string, s: CopySettings): string {
    return [name, s.folder, s.myCall, s.myGrid, JSON.stringify(s.operators)].join('|');
  }

  async #signature(key: string, list: readonly Qso[], records: CachedRecords): Promise<string> {
    const slicer = this.#deps.slicer?.() ?? new Slicer();
    return `${key}|${await contentHashSliced(list, (q) => records.hash(q), slicer)}`;
  }

  async #job(name: string, list: readonly Qso[]): Promise<void> {
    const s = this.#deps.settings();
    const key = this.#key(name, s);
    const records = this.#deps.records();

    // At the first job of the window: the file may already hold this very content.
    if (!this.#written && this.error === null) {
      const stored = this.#stored();
      if (stored && stored.sig === (await this.#signature(key, list, records))) {
        this.path = stored.path;
        this.#written = { key, countryGeneration: records.countryGeneration, list };
        this.#report();
        return;
      }
    }

    if (this.#canAppend(key, records.countryGeneration, list)) {
      const added = list.slice(this.#written!.list.length);
      try {
        await this.#deps.invoke('adif_append', { path: this.path, record: added.map((q) => records.record(q) + '\n').join('') });
        await this.#done(key, list, records);
        return;
      } catch {
        // Not reported: the whole file is written instead.
      }
    }

    try {
      this.path = await this.#rewrite(name, s.folder.trim() ? s.folder : null, list, records);
      await this.#done(key, list, records);
    } catch (why) {
      this.#written = null;
      this.error = errorText(why);
      this.#report();
    }
  }

  /** The whole file: one adif_write, or its parts in order; answers the file's path. */
  async #rewrite(name: string, folder: string | null, list: readonly Qso[], records: CachedRecords): Promise<string> {
    const slicer = this.#deps.slicer?.() ?? new Slicer();
    const parts = adifFileParts(list, (q) => records.record(q), PART_CHARS, slicer);
    return writeInParts(parts, async (content, flags) => {
      const path = await this.#deps.invoke('adif_write', { folder, name, content, ...flags });
      if (typeof path !== 'string') throw new Error('adif_write: unexpected reply');
      return path;
    });
  }

  #canAppend(key: string, countryGeneration: number, list: readonly Qso[]): boolean {
    const w = this.#written;
    if (!w || w.key !== key || w.countryGeneration !== countryGeneration || !this.path) return false;
    const more = list.length - w.list.length;
    if (more < 1 || more > MAX_APPEND) return false;
    for (let i = 0; i < w.list.length; i++) if (w.list[i] !== list[i]) return false;
    return true;
  }

  async #done(key: string, list: readonly Qso[], records: CachedRecords): Promise<void> {
    this.#written = { key, countryGeneration: records.countryGeneration, list };
    this.error = null;
    this.#report();
    const sig = await this.#signature(key, list, records);
    this.#deps.write(ADIF_WRITTEN_KEY, JSON.stringify({ sig, path: this.path }));
  }

  #stored(): { sig: string; path: string } | null {
    try {
      const v = JSON.parse(this.#deps.read(ADIF_WRITTEN_KEY) ?? 'null') as unknown;
      if (!v || typeof v !== 'object') return null;
      const { sig, path } = v as { sig?: unknown; path?: unknown };
      return typeof sig === 'string' && typeof path === 'string' ? { sig, path } : null;
    } catch {
      return null;
    }
  }

  #report(): void {
    this.#deps.report(this.path, this.error);
  }
}
