// The file names of the ADIF flows: the name proposed for an export, and the name of the log an
// imported file becomes.

import { adifDate } from './text';

/** "<own call>-<log name>.adi" in lower case, e.g. "ab1cd-p-cq-ww-rtty-2024.adi". */
export function exportFileName(myCall: string, logName: string, now: number = Date.now()): string {
  const me = (myCall ? myCall.toLowerCase() : 'zuv-rtty').replaceAll('/', '-');
  const log = logName
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return `${me}-${log || adifDate(now)}.adi`;
}

/** The file's name without its folder and without its last extension. */
export function importLogName(path: string): string {
  const file = path.split(/[\\/]/).pop() ?? '';
  const dot = file.lastIndexOf('.');
  return dot >= 0 ? file.slice(0, dot) : file;
}
