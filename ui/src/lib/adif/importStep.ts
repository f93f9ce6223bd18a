// The import's two steps, reading the file and creating the log, with the step a failure belongs
// to: a failed creation is the log model's error as well.

import type { LogFile } from '../log/records';
import { logFileOf } from '../log/records';
import { Slicer, importAdifSliced } from './slices';
import { errorText } from '../errorText';

export type ImportPhase = 'read' | 'create';

export class ImportStepError extends Error {
  readonly phase: ImportPhase | null;
  constructor(message: string, phase: ImportPhase | null) {
    super(message);
    this.phase = phase;
  }
}

/** What an import came to: the QSOs found, the records skipped and the new log (none without QSOs). */
export interface ImportOutcome {
  count: number;
  skipped: number;
  file: LogFile | null;
}


async function step<T>(phase: ImportPhase, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (why) {
    throw new ImportStepError(errorText(why), phase);
  }
}

/** The whole import: read, turned into QSOs in the slicer's slices, created as a log. */
export async function importAdifToLog(
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>,
  path: string,
  name: string,
  bandOf: (hz: number) => string,
  slicer: Slicer = new Slicer(),
): Promise<ImportOutcome> {
  const text = await step('read', () => invoke('read_adif_text', { path }));
  if (typeof text !== 'string') throw new ImportStepError('read_adif_text: unexpected reply', 'read');
  const { qsos, skipped } = await importAdifSliced(text, bandOf, slicer);
  if (qsos.length === 0) return { count: 0, skipped, file: null };
  const reply = await step('create', () => invoke('log_create', { name, contestId: 'general', setupId: '', qsos }));
  const file = logFileOf(reply);
  if (!file) throw new ImportStepError('log_create: unexpected reply', 'create');
  return { count: qsos.length, skipped, file };
}
