// Which call-history file and column serve a contest, and which file gives the names, from the
// folder's list and the operator's choices.

import type { CallHistoryEntry } from '../ipc/types';
import type { CallHistoryFile } from './callHistoryFile';
import { normaliseFileName } from './callHistoryFile';
import type { ContestDef } from './contestTable';

const listed = (files: readonly CallHistoryEntry[], name: string) => files.some((f) => f.name === name);

/** The first listed file whose normalised name holds the contest's id. */
export function autoFile(files: readonly CallHistoryEntry[], contest: ContestDef): string | undefined {
  return files.find((f) => normaliseFileName(f.name).includes(contest.id))?.name;
}

/**
 * The contest's file: no choice (or a chosen file that is gone) picks automatically; an empty
 * choice means no file.
 */
export function fileFor(
  files: readonly CallHistoryEntry[],
  contestFiles: Readonly<Record<string, string>>,
  contest: ContestDef,
): string | undefined {
  if (!Object.hasOwn(contestFiles, contest.id)) return autoFile(files, contest);
  const chosen = contestFiles[contest.id];
  if (chosen === '') return undefined;
  return listed(files, chosen) ? chosen : autoFile(files, contest);
}

/** The names file: null picks the first file named …NAMES…; an empty text or a file that is gone gives none. */
export function namesFileOf(files: readonly CallHistoryEntry[], setting: string | null): string | undefined {
  if (setting === null) return files.find((f) => normaliseFileName(f.name).includes('NAMES'))?.name;
  if (setting === '') return undefined;
  return listed(files, setting) ? setting : undefined;
}

/** The exchange column in the file's own spelling: the operator's, else the contest's preferred, else the only one. */
export function columnFor(
  contest: ContestDef,
  file: CallHistoryFile | null | undefined,
  contestColumns: Readonly<Record<string, string>>,
): string | undefined {
  if (!file) return undefined;
  const chosen = Object.hasOwn(contestColumns, contest.id) ? file.hasColumn(contestColumns[contest.id]) : undefined;
  if (chosen) return chosen;
  for (const c of contest.cols) {
    const found = file.hasColumn(c);
    if (found) return found;
  }
  const columns = file.columns;
  return columns.length === 1 ? columns[0] : undefined;
}
