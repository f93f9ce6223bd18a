// Macro-set files: the 24 macros with the exchange choice, as a JSON file the operator saves and loads.

import type { MacroSlot } from './defaults';
import { hasSlots, slotsFromSetFile } from './slots';

export const SET_FILE_FILTER = { name: 'ZUV-RTTY macro set', extensions: ['json'] };
const DEFAULT_SET_NAME = 'MY MACROS';

export interface SetFileExch {
  fix: boolean;
  text?: string;
}

export function setFileText(name: string, macros: readonly MacroSlot[], exch: string, exchFix: boolean): string {
  const file = {
    app: 'ZUV-RTTY',
    kind: 'macro-set',
    version: 1,
    name,
    macros: macros.map((m) => ({ key: m.key, label: m.label, text: m.text })),
    exch: exchFix ? { fix: true, text: exch } : { fix: false },
  };
  return JSON.stringify(file, null, 2);
}

export type ParsedSetFile =
  | { ok: true; macros: MacroSlot[]; exch: SetFileExch | null; name: string | null }
  | { ok: false; error: 'not-json' | 'not-a-set' };

export function parseSetFile(text: string): ParsedSetFile {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: 'not-json' };
  }
  const obj = value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  const list = Array.isArray(value) ? value : obj?.macros;
  if (!Array.isArray(list) || !hasSlots(list)) return { ok: false, error: 'not-a-set' };
  let exch: SetFileExch | null = null;
  const e = obj?.exch;
  if (e && typeof e === 'object') {
    const x = e as Record<string, unknown>;
    if (x.fix === true && typeof x.text === 'string') exch = { fix: true, text: x.text };
    else if (x.fix === false) exch = { fix: false };
  }
  const name = typeof obj?.name === 'string' && obj.name.trim() !== '' ? obj.name.trim() : null;
  return { ok: true, macros: slotsFromSetFile(list), exch, name };
}

/** The proposed file name: the set's name (or "MY MACROS") without characters a file name cannot hold. */
export function setFileName(setName: string): string {
  return `${(setName || DEFAULT_SET_NAME).replace(/[\\/:*?"<>|]/g, '-')}.json`;
}

/** A file in a folder, with the folder's own separator. */
export function joinPath(folder: string, file: string): string {
  const sep = folder.includes('\\') ? '\\' : '/';
  return folder.endsWith(sep) ? folder + file : folder + sep + file;
}

/** The file's name without its folder and without a final ".json" (any case). */
export function setNameOfPath(path: string): string {
  const base = path.split(/[\\/]/).pop() ?? '';
  return base.replace(/\.json$/i, '');
}
