// The log window's ADIF flows: import of an ADIF file of any origin into a new log, and export of
// the open log to a file the operator chooses. Both report through the window's status line.

import type { OpenDialogOptions, SaveDialogOptions } from '../../lib/shell/shell';
import { both, type Said } from '../../lib/stores/said';
import { italianBackendText } from '../../lib/i18n/backendTexts';
import type { LogFile, Qso } from '../../lib/log/records';
import { exportFileName, importLogName } from '../../lib/adif/fileNames';
import { ImportStepError, type ImportOutcome } from '../../lib/adif/importStep';
import { Slicer, adifFileParts } from '../../lib/adif/slices';
import { PART_CHARS, writeInParts, type PartFlags } from '../../lib/adif/fileParts';
import { errorText } from '../../lib/errorText';

export interface FlowDeps {
  openDialog: (options: OpenDialogOptions) => Promise<string | string[] | null>;
  saveDialog: (options: SaveDialogOptions) => Promise<string | null>;
  /** read_adif_text, the QSOs and, when there are any, log_create of them under the name. */
  importFile: (path: string, name: string) => Promise<ImportOutcome>;
  /** save_file_text of a whole file, or of one part of it. */
  saveText: (path: string, content: string, part: PartFlags) => Promise<void>;
  status: (text: Said | null) => void;
  /** A text of a dialog, in the current language. */
  text: (it: string, en: string) => string;
  slicer?: () => Slicer;
}

/** What the import needs of the log model. */
export interface ImportTarget {
  /** Resolves once the open log's edits are stored. */
  settled(): Promise<void>;
  /** Takes the created log as the open one in every window. */
  adopt(file: LogFile): Promise<void>;
  readonly meta: { name: string } | null;
  lastError: string | null;
}


/** Open-file dialog, then the file's QSOs as a new log named after it. */
export async function importAdifFile(deps: FlowDeps, log: ImportTarget): Promise<void> {
  const { text } = deps;
  const failed = (why: string) => deps.status(both(`Import non riuscito: ${italianBackendText(why)}`, `Import failed: ${why}`));
  deps.status(null);
  let path: string | string[] | null;
  try {
    path = await deps.openDialog({
      multiple: false,
      title: text('Importa ADIF', 'Import ADIF'),
      filters: [{ name: 'ADIF', extensions: ['adi', 'adif', 'ADI', 'ADIF'] }],
    });
  } catch (why) {
    failed(errorText(why));
    return;
  }
  if (typeof path !== 'string' || path === '') return;
  deps.status(both('Importazione…', 'Importing…'));
  try {
    // The open log's edits reach the back end before another log becomes the open one.
    await log.settled();
    const { count, skipped, file } = await deps.importFile(path, importLogName(path));
    if (count === 0) {
      deps.status(both(`Nessun QSO trovato in ${path}`, `No QSOs found in ${path}`));
      return;
    }
    if (!file) throw new ImportStepError('log_create: unexpected reply', 'create');
    await log.adopt(file);
    const name = log.meta?.name ?? file.meta.name;
    const skips = skipped > 0;
    deps.status(
      both(
        `Importati ${count} QSO nel nuovo log "${name}"${skips ? ` (${skipped} record saltati: senza nominativo o data)` : ''}`,
        `Imported ${count} QSOs into new log "${name}"${skips ? ` (${skipped} records skipped: no call or date)` : ''}`,
      ),
    );
  } catch (why) {
    // A failed creation is the log model's error as well; the status line shows it instead of "Importing…".
    if (why instanceof ImportStepError && why.phase === 'create') log.lastError = why.message;
    failed(errorText(why));
  }
}

export interface ExportSource {
  qsos: readonly Qso[];
  logName: string;
  myCall: string;
  record: (q: Qso) => string;
}

/** Save-file dialog with the proposed name, then the open log's ADIF written there. */
export async function exportAdifFile(deps: FlowDeps, source: ExportSource): Promise<void> {
  const { text } = deps;
  deps.status(null);
  try {
    const path = await deps.saveDialog({
      title: text('Esporta ADIF', 'Export ADIF'),
      defaultPath: exportFileName(source.myCall, source.logName),
      filters: [{ name: 'ADIF', extensions: ['adi'] }],
    });
    if (typeof path !== 'string' || path === '') return;
    const qsos = source.qsos;
    const parts = adifFileParts(qsos, source.record, PART_CHARS, deps.slicer?.() ?? new Slicer());
    await writeInParts(parts, (content, part) => deps.saveText(path, content, part));
    deps.status(both(`Salvati ${qsos.length} QSO in ${path}`, `Saved ${qsos.length} QSOs to ${path}`));
  } catch (why) {
    deps.status(both(`Esportazione non riuscita: ${italianBackendText(errorText(why))}`, `Export failed: ${errorText(why)}`));
  }
}
