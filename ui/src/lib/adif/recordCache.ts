// ADIF records kept per QSO object, so a long log is not formatted again on every change, with a
// hash of each record that lets the automatic copy tell whether a file still holds the log's
// content. A new station (own call, locator, operator profiles) or new country data empty it.

import type { Qso } from '../log/records';
import { adifRecord } from './formatter';
import type { StationContext } from './station';
import { hashText } from './text';

interface Entry {
  text: string;
  hash: number;
}

export interface CacheContext extends StationContext {
  /** Goes up each time the country data are replaced. */
  countryGeneration: number;
}

export function cacheSignature(ctx: CacheContext): string {
  return [ctx.countryGeneration, ctx.myCall, ctx.myGrid, JSON.stringify(ctx.operators)].join('|');
}

/** The records of one station context. */
export interface CachedRecords {
  /** The country data they were made with (goes up each time the data are replaced). */
  countryGeneration: number;
  record(q: Qso): string;
  hash(q: Qso): number;
}

export class AdifRecordCache {
  #entries = new WeakMap<Qso, Entry>();
  #signature: string | null = null;

  /** The records as `ctx` makes them; the cache is emptied first when `ctx` differs from the last one. */
  forContext(ctx: CacheContext): CachedRecords {
    const sig = cacheSignature(ctx);
    if (sig !== this.#signature) {
      this.#entries = new WeakMap();
      this.#signature = sig;
    }
    const entries = this.#entries;
    const entry = (q: Qso): Entry => {
      let e = entries.get(q);
      if (!e) {
        const text = adifRecord(q, ctx);
        e = { text, hash: hashText(text) };
        entries.set(q, e);
      }
      return e;
    };
    return { countryGeneration: ctx.countryGeneration, record: (q) => entry(q).text, hash: (q) => entry(q).hash };
  }
}
