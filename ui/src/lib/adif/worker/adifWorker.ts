// The ADIF worker: a whole ADIF file read, turned into QSOs and created as a log, or one large file
// written, with the JSON and the socket traffic of it off the page's thread.

import { bandOf } from '../../freq/rigFrequencyModel';
import { importAdif } from '../importAdif';
import { CommandSocket } from './commandSocket';
import type { ImportPhase } from '../importStep';
import type { ImportDone, WorkerJob, WorkerReply } from './protocol';
import { errorText } from '../../errorText';

const CHUNK = 5000;

const post = (reply: WorkerReply) => (self as unknown as Worker).postMessage(reply);

class PhaseError {
  readonly phase: ImportPhase;
  readonly why: unknown;
  constructor(phase: ImportPhase, why: unknown) {
    this.phase = phase;
    this.why = why;
  }
}

async function step<T>(phase: ImportPhase, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (why) {
    throw new PhaseError(phase, why);
  }
}

async function runImport(socket: CommandSocket, path: string, name: string): Promise<ImportDone> {
  const text = await step('read', () => socket.invoke('read_adif_text', { path }));
  if (typeof text !== 'string') throw new PhaseError('read', 'read_adif_text: unexpected reply');
  const { qsos, skipped } = importAdif(text, bandOf);
  if (qsos.length === 0) return { count: 0, skipped, meta: null };
  const file = (await step('create', () => socket.invoke('log_create', { name, contestId: 'general', setupId: '', qsos }))) as {
    meta?: unknown;
    qsos?: unknown;
  } | null;
  return { count: qsos.length, skipped, meta: postQsos(file) };
}

/** Posts a log_open / log_create reply's QSOs in chunks; answers its meta. */
function postQsos(file: unknown): unknown {
  const f = file as { meta?: unknown; qsos?: unknown } | null;
  const qsos = Array.isArray(f?.qsos) ? (f.qsos as unknown[]) : [];
  for (let i = 0; i < qsos.length; i += CHUNK) post({ kind: 'chunk', qsos: qsos.slice(i, i + CHUNK) });
  return f?.meta ?? null;
}

async function runOpen(socket: CommandSocket, id: string | null): Promise<ImportDone> {
  const meta = postQsos(await socket.invoke('log_open', { id }));
  return { count: 0, skipped: 0, meta };
}

self.onmessage = async (e: MessageEvent<WorkerJob>) => {
  const job = e.data;
  let socket: CommandSocket;
  try {
    socket = await CommandSocket.open(job.address);
  } catch {
    post({ kind: 'unreachable' });
    return;
  }
  try {
    const value =
      job.kind === 'invoke'
        ? await socket.invoke(job.cmd, job.args)
        : job.kind === 'open'
          ? await runOpen(socket, job.id)
          : await runImport(socket, job.path, job.name);
    post({ kind: 'done', value });
  } catch (why) {
    if (why instanceof PhaseError) post({ kind: 'failed', error: errorText(why.why), phase: why.phase });
    else post({ kind: 'failed', error: errorText(why), phase: null });
  } finally {
    socket.close();
  }
};

post({ kind: 'ready' });
