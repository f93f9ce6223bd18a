// The page's only road to the back end and to the other windows. Every area calls the back end's
// commands and listens to its events through `IpcBridge` or through the wrappers below.
// A failed command rejects with the back end's error text, unchanged and never retried.

import * as shell from '../shell/shell';
import type { EventHandler, UnlistenFn, WindowLabel } from '../shell/shell';
import { reportRadioOffsets } from '../freq/radioOffsets';
import type {
  CallDbStatus,
  CallHistoryEntry,
  ClusterStatus,
  FontInfo,
  ReferenceSites,
  RecorderStatus,
  ScopeFrame,
  ScpAutoDownloadReply,
  ScpStatus,
  Sheet,
  SpectrumFrame,
  TciRigState,
  TciStatus,
  UpdateInfo,
  UpdateProgress,
} from './types';
import type { ZuvEventName, ZuvEventPayloads } from './windowEvents';

export type { ShellEvent, EventHandler, UnlistenFn } from '../shell/shell';

export const IpcBridge = {
  /** Runs one named command with an argument object of camelCase keys; resolves to its JSON reply. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return shell.invoke<T>(cmd, args);
  },
  /** Registers a handler for an event from the back end or any window; resolves to its unlisten function. */
  listen<T = unknown>(event: string, handler: EventHandler<T>, target?: string): Promise<UnlistenFn> {
    return shell.listen<T>(event, handler, target);
  },
  /** Like `listen`, removed before the handler is called the first time. */
  once<T = unknown>(event: string, handler: EventHandler<T>, target?: string): Promise<UnlistenFn> {
    return shell.once<T>(event, handler, target);
  },
  /** Sends an event to every window of the program, the sender included, or only to the windows of one label. */
  emit(event: string, payload: unknown = null, target?: WindowLabel): Promise<void> {
    return shell.emit(event, payload, target);
  },
  /** The program's version text. */
  appVersion(): Promise<string> {
    return shell.appVersion();
  },
};

/** Typed form of `listen` for the window-to-window events. */
export function listenWindowEvent<E extends ZuvEventName>(
  event: E,
  handler: EventHandler<ZuvEventPayloads[E]>,
): Promise<UnlistenFn> {
  return IpcBridge.listen<ZuvEventPayloads[E]>(event, handler);
}

/** Typed form of `emit` for the window-to-window events; `target` sends it to one window label only. */
export function emitWindowEvent<E extends ZuvEventName>(event: E, payload: ZuvEventPayloads[E], target?: WindowLabel): Promise<void> {
  return IpcBridge.emit(event, payload, target);
}

// ---- command wrappers ----

async function run(cmd: string, args: Record<string, unknown> = {}): Promise<void> {
  await IpcBridge.invoke(cmd, args);
}

const emptyAsNull = (folder: string | null | undefined) => (folder ? folder : null);

export const tciConnect = (url: string) => run('tci_connect', { url });
export const tciDisconnect = () => run('tci_disconnect');

/** Connection status and rig state; the radio's carrier offsets go to the frequency model first. */
export async function tciStatus(): Promise<[TciStatus, TciRigState | null]> {
  const reply = await IpcBridge.invoke<[TciStatus, TciRigState | null]>('tci_status');
  const rig = Array.isArray(reply) ? reply[1] : null;
  if (rig) reportRadioOffsets(rig.digl_offset, rig.digu_offset);
  return reply;
}

export const setFreq = (hz: number, center = false) => run('set_freq', { hz, center });
export const transmit = (text: string) => run('transmit', { text });
export const txLiveStart = (text: string) => run('tx_live_start', { text });
export const txLivePush = (text: string) => run('tx_live_push', { text });
export const txLiveFinish = () => run('tx_live_finish');
export const txAbort = () => run('tx_abort');
export const tciSend = (raw: string) => run('tci_send', { raw });
export const setRttySquelch = (squelch: number) => run('set_rtty_squelch', { squelch });
export const setDxFilter = (on: boolean) => run('set_dx_filter', { on });
export const setAutoNotch = (on: boolean) => run('set_auto_notch', { on });
export const setNoiseBlanker = (on: boolean) => run('set_noise_blanker', { on });
export const setOwnCalls = (calls: string[]) => run('set_own_calls', { calls });

export interface RecStartArgs {
  folder: string | null;
  band: string;
  parts: unknown;
  info: unknown;
  sheet: Partial<Sheet>;
  seconds: number;
  iq: boolean;
}

export const recStart = (a: RecStartArgs) =>
  IpcBridge.invoke<RecorderStatus>('rec_start', {
    folder: emptyAsNull(a.folder),
    band: a.band,
    parts: a.parts,
    info: a.info,
    sheet: a.sheet,
    seconds: a.seconds,
    iq: a.iq,
  });
export const recStop = () => IpcBridge.invoke<RecorderStatus | null>('rec_stop');
/** The running recording, or null while none runs. */
export const recStatus = () => IpcBridge.invoke<RecorderStatus | null>('rec_status');
/** Opens `last` (the folder of the last recording) when it still exists, else the recordings folder. */
export const recOpenFolder = (folder: string | null, last: string | null) =>
  run('rec_open_folder', { folder: emptyAsNull(folder), last });

export const scpSearch = (query: string, max = 10) => IpcBridge.invoke<string[]>('scp_search', { query, max });
export const scpLoadFile = (path: string) => IpcBridge.invoke<ScpStatus>('scp_load_file', { path });
export const scpStatus = () => IpcBridge.invoke<ScpStatus>('scp_status');
export const scpContainsAny = (calls: string[]) => IpcBridge.invoke<string>('scp_contains_any', { calls });
export const scpAutoDownload = () => IpcBridge.invoke<ScpAutoDownloadReply>('scp_auto_download');
export const calldbStatus = () => IpcBridge.invoke<CallDbStatus>('calldb_status');
export const calldbUpdate = () => IpcBridge.invoke<CallDbStatus>('calldb_update');
export const listFonts = () => IpcBridge.invoke<FontInfo[]>('list_fonts');
export const updateCheck = () => IpcBridge.invoke<UpdateInfo | null>('update_check');
/** Downloads and checks the offered package; resolves to its path, for `updateInstall`. */
export const updateDownload = (info: UpdateInfo) =>
  IpcBridge.invoke<string>('update_download', {
    info: { version: info.version, url: info.url, size: info.size, sha256: info.sha256 },
  });
/** Installs the checked package; the program ends 400 ms later and the new version starts. */
export const updateInstall = (path: string) => run('update_install', { path });
export const whatsNewOpen = () => run('whats_new_open');
export const updateOpenPage = () => run('update_open_page');
export const referenceSites = () => IpcBridge.invoke<ReferenceSites>('reference_sites');

/** The CALLHISTORY folder inside `folder` (the ADIF folder; empty: the default under Documents), made with its carried files. */
export const callhistoryDir = (folder: string | null) =>
  IpcBridge.invoke<string>('callhistory_dir', { folder: emptyAsNull(folder) });
export const callhistoryList = (dir: string) => IpcBridge.invoke<CallHistoryEntry[]>('callhistory_list', { dir });
export const callhistoryRead = (dir: string, name: string) => IpcBridge.invoke<string>('callhistory_read', { dir, name });
/** Downloads "{id}.txt" into the folder; resolves to the file's name. */
export const callhistoryDownload = (dir: string, id: string) =>
  IpcBridge.invoke<string>('callhistory_download', { dir, id });
export const openFolder = (path: string) => run('open_folder', { path });

export const ctyCached = () => IpcBridge.invoke<string | null>('cty_cached');
export const ctySource = () => IpcBridge.invoke<string | null>('cty_source');
export const ctyReset = () => run('cty_reset');
export const ctyLoadFile = (path: string) => IpcBridge.invoke<string>('cty_load_file', { path });
export const ctyDownload = (year: number, candidates: string[]) =>
  IpcBridge.invoke<string>('cty_download', { year, candidates });

export const clusterConnect = (host: string, port: number, call: string, password: string) =>
  run('cluster_connect', { host, port, call, password });
export const clusterDisconnect = () => run('cluster_disconnect');
export const clusterSend = (text: string) => run('cluster_send', { text });
export const clusterStatus = () => IpcBridge.invoke<ClusterStatus>('cluster_status');
export const macroDir = (folder: string | null) => IpcBridge.invoke<string>('macro_dir', { folder: emptyAsNull(folder) });
export const readFileText = (path: string) => IpcBridge.invoke<string>('read_file_text', { path });
export const saveFileText = (path: string, content: string) => run('save_file_text', { path, content });

// ---- event wrappers: registered for every source, the handler gets only the payload ----

function onPayload<T>(event: string) {
  return (handler: (payload: T) => void): Promise<UnlistenFn> =>
    IpcBridge.listen<T>(event, (e) => handler(e.payload));
}

export const onRecState = onPayload<RecorderStatus>('rec:state');
export const onSpectrum = onPayload<SpectrumFrame>('spectrum');
export const onSpectrumHd = onPayload<SpectrumFrame>('spectrum:hd');
export const onRtty = onPayload<string>('rtty');
export const onRttyDx = onPayload<string>('rtty:dx');
export const onTxEcho = onPayload<string>('tx:echo');
export const onScope = onPayload<ScopeFrame>('scope');
export const onCallDbStatus = onPayload<CallDbStatus>('calldb:status');
export const onScpStatus = onPayload<ScpStatus>('scp:status');
export const onTciState = onPayload<TciStatus>('tci:state');
export const onUpdateProgress = onPayload<UpdateProgress>('update:progress');
export const onClusterStatus = onPayload<ClusterStatus>('cluster:status');
export const onClusterLine = onPayload<string>('cluster:line');

/** Rig state events; the radio's carrier offsets reach the frequency model before the handler runs. */
export function onTciRig(handler: (rig: TciRigState) => void): Promise<UnlistenFn> {
  return IpcBridge.listen<TciRigState>('tci:rig', (e) => {
    const rig = e.payload;
    if (rig && typeof rig === 'object') reportRadioOffsets(rig.digl_offset, rig.digu_offset);
    handler(rig);
  });
}
