// The messages between the page and the ADIF worker. The worker runs one job and is then ended.

import type { ImportPhase } from '../importStep';

/** A job without the address of the program's bridge. */
export type JobBody =
  /** read_adif_text, the QSOs of it, and log_create of them when there are any. */
  | { kind: 'import'; path: string; name: string }
  /** log_open of a log known to be large; its QSOs come back in chunks. */
  | { kind: 'open'; id: string | null };

export type WorkerJob = JobBody & { address: string };

export type WorkerReply =
  | { kind: 'ready' }
  /** Part of the created log's QSOs, in order. */
  | { kind: 'chunk'; qsos: unknown[] }
  | { kind: 'done'; value: unknown }
  | { kind: 'failed'; error: string; phase: ImportPhase | null }
  /** The worker could not reach the program; nothing was sent. */
  | { kind: 'unreachable' };

/** What an import job answers with its chunks. */
export interface ImportDone {
  count: number;
  skipped: number;
  /** The created log's meta; null when the file held no QSOs (no log is created then). */
  meta: unknown;
}
