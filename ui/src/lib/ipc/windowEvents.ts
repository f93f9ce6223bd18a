// The events that the program's windows send one another with `IpcBridge.emit`, and their payloads.
// Events that make the receivers reload carry the sender's window label; each receiver ignores
// its own label, because the sender receives its own event too.

import type { WindowLabel } from '../shell/shell';

export const ZUV_EVENTS = {
  settingsSaved: 'zuv:settings-saved',
  macrosSaved: 'zuv:macros-saved',
  logState: 'zuv:log-state',
  logAsk: 'zuv:log-ask',
  ctyChanged: 'zuv:cty-changed',
  callHistoryChanged: 'zuv:callhistory-changed',
  entry: 'zuv:entry',
  entryAsk: 'zuv:entry-ask',
  bandmapState: 'zuv:bandmap-state',
  bandmapHello: 'zuv:bandmap-hello',
  bandmapPick: 'zuv:bandmap-pick',
  adifCopy: 'zuv:adif-copy',
  adifCopyAsk: 'zuv:adif-copy-ask',
  fkey: 'zuv:fkey',
} as const;

/** Dispatched as a DOM event on its own window only; never goes through the shell. */
export const OPEN_KEY_EVENT = 'zuv:open-key';

export interface LogStatePayload {
  from: WindowLabel;
  meta: unknown;
  op: unknown;
  n: number;
  logs: unknown;
  reload: boolean;
}

export interface EntryPayload {
  call: string;
  band: string;
}

export interface BandmapStatePayload {
  freqMode: string;
  txMarkHz: number;
  rxMarkHz: number;
  offsetAuto: boolean;
  offsetHz: number;
  own: unknown;
  skim: unknown;
  split: boolean;
}

export interface BandmapPickPayload {
  call: string;
  rfHz: number;
  qsy: boolean;
}

/** Payload of each window-to-window event. */
export interface ZuvEventPayloads {
  'zuv:settings-saved': WindowLabel;
  'zuv:macros-saved': WindowLabel;
  'zuv:log-state': LogStatePayload;
  'zuv:log-ask': { from: WindowLabel };
  'zuv:cty-changed': null;
  'zuv:callhistory-changed': null;
  'zuv:entry': EntryPayload;
  'zuv:entry-ask': null;
  'zuv:bandmap-state': BandmapStatePayload;
  'zuv:bandmap-hello': null;
  'zuv:bandmap-pick': BandmapPickPayload;
  'zuv:adif-copy': { path: string | null; error: string | null };
  'zuv:adif-copy-ask': null;
  /** An F-key or Escape pressed in another window, for the main window (the only one it is sent to). */
  'zuv:fkey': { key: string; ctrl: boolean };
}

export type ZuvEventName = keyof ZuvEventPayloads;
