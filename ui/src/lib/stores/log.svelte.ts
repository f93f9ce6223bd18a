// Stand-in for the front end's log model until the contest log's front end lands. The frame starts
// it in the main and log windows and asks it for dupes (the colour of a radio spot) and for the
// open log (the ADIF copy); the receive views ask for the calls worked on a band and the macros for
// the next serial. The real model replaces this file and keeps these members.

import type { LogMetaLike, QsoLike } from './storeTypes';

export class LogStore {
  loaded = $state(false);
  meta = $state<LogMetaLike | null>(null);
  qsos = $state<QsoLike[]>([]);
  /** The serial the next logged QSO sends: 1 plus the highest sent, 1 for an empty log. */
  nextSerial = $state(1);
  startSync(): void {}
  async load(): Promise<void> {}
  /** True when the open log holds the call on that band. */
  isDupe(_call: string, _band: string): boolean {
    return false;
  }
  /** The upper-case calls logged on a band (empty for a band with none). */
  callsOn(_band: string): ReadonlySet<string> {
    return new Set();
  }
}

export const logStore = new LogStore();
