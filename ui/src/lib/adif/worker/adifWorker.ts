// The ADIF worker: a whole ADIF file read, turned into QSOs and created as a log, or a large log
// opened, with the JSON and the socket traffic of it off the page's thread.

import { bandOf } from '../../freq/rigFrequencyModel';
import { ImportStepError, importAdifToLog } from '../importStep';
import { Slicer } from '../slices';
import { CommandSocket } from './commandSocket';
import type { ImportDone, WorkerJob, WorkerReply } from './protocol';
import { errorText } from '../../errorText';

const CHUNK = 5000;

const post = (reply: WorkerReply) => (self as unknown as Worker).postMessage(reply);

/** A worker has no page to keep answering: the whole file in one slice. */
const oneSlice = () => new Slicer(async () => {}, () => 0);

async function runImport(socket: CommandSocket, path: string, name: string): Promise<ImportDone> {
  const invoke = (cmd: string, args: Record<string, unknown>) => socket.invoke(cmd, args);
  const { count, skipped, file } = await importAdifToLog(invoke, path, name, bandOf, oneSlice());
  return { count, skipped, meta: file ? postQsos(file) : null };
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
      job.kind === 'open' ? await runOpen(socket, job.id) : await runImport(socket, job.path, job.name);
    post({ kind: 'done', value });
  } catch (why) {
    if (why instanceof ImportStepError) post({ kind: 'failed', error: why.message, phase: why.phase });
    else post({ kind: 'failed', error: errorText(why), phase: null });
  } finally {
    socket.close();
  }
};

post({ kind: 'ready' });
