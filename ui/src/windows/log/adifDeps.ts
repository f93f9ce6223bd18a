// The log window's ADIF flows wired to the shell, the back end and the window's status line. The
// import runs in a worker where one can start, so a large log does not hold up the page; an export
// goes in parts of a size any message may have.

import { IpcBridge } from '../../lib/ipc/bridge';
import { openDialog, saveDialog } from '../../lib/shell/shell';
import { pickText } from '../../lib/stores/language.svelte';
import { bandOf } from '../../lib/freq/rigFrequencyModel';
import { isLogMeta } from '../../lib/log/records';
import { ImportStepError, importAdifToLog, type ImportOutcome } from '../../lib/adif/importStep';
import { importInWorker } from '../../lib/adif/worker/offThread';
import type { FlowDeps } from './adifFlows';
import type { LogView } from './logView.svelte';

async function importFile(path: string, name: string): Promise<ImportOutcome> {
  const done = await importInWorker(path, name);
  if (!done) return importAdifToLog((cmd, args) => IpcBridge.invoke(cmd, args), path, name, bandOf);
  if (done.count === 0) return { count: 0, skipped: done.skipped, file: null };
  // The QSOs were checked as they arrived.
  if (!isLogMeta(done.meta)) throw new ImportStepError('log_create: unexpected reply', 'create');
  return { count: done.count, skipped: done.skipped, file: { meta: done.meta, qsos: done.qsos } };
}

export function flowDeps(view: LogView): FlowDeps {
  return {
    openDialog,
    saveDialog,
    importFile,
    saveText: async (path, content, part) => void (await IpcBridge.invoke('save_file_text', { path, content, ...part })),
    status: (text) => (view.status = text),
    text: pickText,
  };
}
