// The 21 preset buttons of the cluster window: what a button shows, what it sends, and the
// cluster-button files ({"kind": "zuv-rtty-cluster", "macros": [...]}, or a bare list).

import { CLUSTER_BUTTONS, type ClusterButton } from '../settings/defaults';

export const CLUSTER_BUTTONS_KIND = 'zuv-rtty-cluster';
export const CLUSTER_BUTTONS_FILE = 'CLUSTER_MY BUTTONS.json';
export const BUTTON_LABEL_MAX = 16;

type Pick = (it: string, en: string) => string;

/** The cluster commands of a button, in order ("a|b" sends a, then b). */
export function commandsOf(command: string): string[] {
  return String(command ?? '')
    .split('|')
    .map((c) => c.trim())
    .filter((c) => c !== '');
}

export const isFreeButton = (b: ClusterButton) => b.command.trim() === '';

/** The button's face: its label, else its command, else "—". */
export function buttonFace(b: ClusterButton): string {
  return b.label.trim() || b.command.trim() || '—';
}

export function buttonTip(b: ClusterButton, pick: Pick): string {
  const first = isFreeButton(b)
    ? pick('Tasto libero', 'Free button')
    : pick('Manda: ', 'Sends: ') + b.command.split('|').join('  ·  ');
  return `${first}\n${pick('Tasto destro: modifica', 'Right-click: edit')}`;
}

/** Pads with empty buttons to 21 and cuts to 21. */
export function twentyOne(list: ClusterButton[]): ClusterButton[] {
  const out = list.slice(0, CLUSTER_BUTTONS);
  while (out.length < CLUSTER_BUTTONS) out.push({ label: '', command: '' });
  return out;
}

const asText = (v: unknown) => (v === undefined || v === null ? '' : String(v));

/** The buttons of a file's text; throws "not a cluster buttons file" when it holds no list. */
export function readButtonsFile(text: string): ClusterButton[] {
  const value: unknown = JSON.parse(text);
  const list = Array.isArray(value)
    ? value
    : value && typeof value === 'object' && Array.isArray((value as { macros?: unknown }).macros)
      ? (value as { macros: unknown[] }).macros
      : null;
  if (!list) throw new Error('not a cluster buttons file');
  const buttons: ClusterButton[] = [];
  for (const e of list) {
    if (!e || typeof e !== 'object' || Array.isArray(e)) continue;
    const o = e as { label?: unknown; command?: unknown };
    buttons.push({ label: asText(o.label), command: asText(o.command) });
  }
  return twentyOne(buttons);
}

export function buttonsFileText(macros: readonly ClusterButton[]): string {
  return JSON.stringify({ kind: CLUSTER_BUTTONS_KIND, macros }, null, 2);
}

/** A file name joined to a folder with the folder's own separator. */
export function joinPath(folder: string, name: string): string {
  const sep = folder.includes('\\') ? '\\' : '/';
  return folder.endsWith(sep) ? folder + name : folder + sep + name;
}

/** The last component of a path. */
export function baseName(path: string): string {
  return path.split(/[\\/]/).filter((p) => p !== '').at(-1) ?? path;
}
