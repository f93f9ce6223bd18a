// Large ADIF work off the page's thread. A command that answers a whole log (20 MB for a log of
// 100 000 QSOs) or carries one would spend hundreds of milliseconds of the page's thread in JSON
// and in the socket; a worker with its own connection to the program does that work instead and
// hands the page the log in pieces. Where no worker can start, the page does it itself.

import { pageToken, socketAddress } from '../../shell/shell';
import { ImportStepError } from '../importStep';
import { isLogMeta, isQso, type LogFile, type Qso } from '../../log/records';
import type { ImportDone, JobBody, WorkerJob, WorkerReply } from './protocol';

const canUseWorker = () => typeof Worker !== 'undefined' && typeof location !== 'undefined' && pageToken() !== '';

class NoWorker extends Error {}

/** Runs one job in a worker of its own; rejects with NoWorker when the worker cannot start. */
function runJob(job: JobBody, onChunk: (qsos: unknown[]) => void = () => {}): Promise<unknown> {
  return new Promise((resolve, reject) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('./adifWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      reject(new NoWorker());
      return;
    }
    let ready = false;
    const end = () => worker.terminate();
    worker.onerror = (e) => {
      e.preventDefault?.();
      end();
      reject(ready ? new ImportStepError(e.message || 'worker failed', null) : new NoWorker());
    };
    worker.onmessage = (e: MessageEvent<WorkerReply>) => {
      const m = e.data;
      if (m.kind === 'ready') {
        ready = true;
        worker.postMessage({ ...job, address: socketAddress() } as WorkerJob);
      } else if (m.kind === 'chunk') {
        onChunk(m.qsos);
      } else if (m.kind === 'unreachable') {
        end();
        reject(new NoWorker());
      } else if (m.kind === 'done') {
        end();
        resolve(m.value);
      } else {
        end();
        reject(new ImportStepError(m.error, m.phase));
      }
    };
  });
}

export interface WorkerImport extends ImportDone {
  /** The created log's QSOs, checked. */
  qsos: Qso[];
}

/** Collects the QSOs a worker sends in chunks, each checked as its chunk arrives. */
function qsoCollector(): { qsos: Qso[]; take: (chunk: unknown[]) => void } {
  const qsos: Qso[] = [];
  return { qsos, take: (chunk) => chunk.forEach((q) => isQso(q) && qsos.push(q)) };
}

/**
 * log_open in a worker, for a log known to be large (a reload after another window imported one):
 * the log file, or null when no worker can start. Rejects with the command's error text.
 */
export async function openLogInWorker(id: string | null): Promise<LogFile | null> {
  if (!canUseWorker()) return null;
  const got = qsoCollector();
  try {
    const done = (await runJob({ kind: 'open', id }, got.take)) as ImportDone;
    if (!isLogMeta(done.meta)) throw 'log_open: unexpected reply';
    return { meta: done.meta, qsos: got.qsos };
  } catch (why) {
    if (why instanceof NoWorker) return null;
    throw why instanceof Error ? why.message : why;
  }
}

/**
 * read_adif_text, the QSOs and, when there are any, log_create of them, all in a worker. Answers
 * null when no worker can start (the caller then does it on the page); failures are ImportStepError.
 */
export async function importInWorker(path: string, name: string): Promise<WorkerImport | null> {
  if (!canUseWorker()) return null;
  const got = qsoCollector();
  try {
    const done = (await runJob({ kind: 'import', path, name }, got.take)) as ImportDone;
    return { ...done, qsos: got.qsos };
  } catch (why) {
    if (why instanceof NoWorker) return null;
    throw why;
  }
}
