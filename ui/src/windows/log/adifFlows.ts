// The log window's ADIF flows: import of an ADIF file of any origin into a new log, and export of
// the open log to a file the operator chooses. Both report through the window's status line.

import type { OpenDialogOptions, SaveDialogOptions } from '../../lib/shell/shell';
import type { Qso } from '../../lib/log/records';
import { exportFileName, importLogName } from '../../lib/adif/fileNames';
import { Slicer, adifFileTextSliced, importAdifSliced } from '../../lib/adif/slices';

export interface FlowDeps {
  openDialog: (options: OpenDialogOptions) => Promise<string | string[] | null>;
  saveDialog: (options: SaveDialogOptions) => Promise<string | null>;
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  status: (text: string | null) => void;
  text: (it: string, en: string) => string;
  slicer?: () => Slicer;
}

/** What the import needs of the log model. */
export interface ImportTarget {
  create(name: string, contestId: string, setupId: string, qsos: readonly Qso[]): Promise<boolean>;
  readonly meta: { name: string } | null;
  readonly lastError: string | null;
}

const errorText = (why: unknown) => (typeof why === 'string' ? why : why instanceof Error ? why.message : String(why));

/** Open-file dialog, read_adif_text, the QSOs, then a new log named after the file. */
export async function importAdifFile(deps: FlowDeps, log: ImportTarget, bandOf: (hz: number) => string): Promise<void> {
  const { text } = deps;
  deps.status(null);
  let path: string | string[] | null;
  try {
    path = await deps.openDialog({
      multiple: false,
      title: text('Importa ADIF', 'Import ADIF'),
      filters: [{ name: 'ADIF', extensions: ['adi', 'adif', 'ADI', 'ADIF'] }],
    });
  } catch (why) {
    deps.status(text(`Import non riuscito: ${errorText(why)}`, `Import failed: ${errorText(why)}`));
    return;
  }
  if (typeof path !== 'string' || path === '') return;
  deps.status(text('Importazione…', 'Importing…'));
  try {
    const adif = await deps.invoke('read_adif_text', { path });
    if (typeof adif !== 'string') throw new Error('read_adif_text: unexpected reply');
    const { qsos, skipped } = await importAdifSliced(adif, bandOf, deps.slicer?.() ?? new Slicer());
    if (qsos.length === 0) {
      deps.status(text(`Nessun QSO trovato in ${path}`, `No QSOs found in ${path}`));
      return;
    }
    const name = importLogName(path);
    if (!(await log.create(name, 'general', '', qsos))) {
      deps.status(text(`Import non riuscito: ${log.lastError ?? ''}`, `Import failed: ${log.lastError ?? ''}`));
      return;
    }
    const created = log.meta?.name ?? name;
    let done = text(`Importati ${qsos.length} QSO nel nuovo log "${created}"`, `Imported ${qsos.length} QSOs into new log "${created}"`);
    if (skipped > 0) done += text(` (${skipped} record saltati: senza nominativo o data)`, ` (${skipped} records skipped: no call or date)`);
    deps.status(done);
  } catch (why) {
    deps.status(text(`Import non riuscito: ${errorText(why)}`, `Import failed: ${errorText(why)}`));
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
    const content = await adifFileTextSliced(qsos, source.record, deps.slicer?.() ?? new Slicer());
    await deps.invoke('save_file_text', { path, content });
    deps.status(text(`Salvati ${qsos.length} QSO in ${path}`, `Saved ${qsos.length} QSOs to ${path}`));
  } catch (why) {
    deps.status(text(`Esportazione non riuscita: ${errorText(why)}`, `Export failed: ${errorText(why)}`));
  }
}
