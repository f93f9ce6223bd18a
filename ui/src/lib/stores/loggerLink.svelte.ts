// The logger link: after each QSO logged from the entry form it reports the QSO over UDP to another
// logging program (an ADIF record, an N1MM+ contactinfo document, or WSJT-X QSO Logged + Logged
// ADIF); while live status is on it reports the station being worked (WSJT-X Status and Heartbeat,
// N1MM+ RadioInfo and lookupinfo); and it keeps the automatic ADIF copy of the open log.
//
// Every window has its own instance. The main window's does all of the above; the settings
// window's serves the Test button. The path and error of the ADIF copy live in the main window and
// reach the other windows as "zuv:adif-copy" (asked for with "zuv:adif-copy-ask").

import { IpcBridge } from '../ipc/bridge';
import { ZUV_EVENTS } from '../ipc/windowEvents';
import { windowLabel } from '../shell/shell';
import { readKey, writeKey } from '../storage/localKeys';
import type { Qso } from '../log/records';
import type { Operator, UdpFormat } from '../settings/defaults';
import { AdifCopy } from '../adif/adifCopy';
import { AdifRecordCache, type CachedRecords } from '../adif/recordCache';
import type { StationContext } from '../adif/station';
import { appInfo, contactInfo, lookupInfo, radioInfo } from '../adif/n1mm';
import { loggedAdif, wsjtxQso, wsjtxStatus } from '../adif/wsjtx';
import { settingsStore } from './settings.svelte';
import { countryFileStore } from './countryFile.svelte';
import { pickText } from './language.svelte';
import type { LiveStatus, QsoLike } from './storeTypes';
import { errorText } from '../errorText';

export const LIVE_SEND_MS = 250;
export const LOOKUP_MS = 700;
export const UDP_TEST_ADIF = '<PROGRAMID:8>ZUV-RTTY <COMMENT:8>UDP test';

/** The settings the link reads at the moment of each send. */
export interface LinkSettings {
  udpEnabled: boolean;
  udpHost: string;
  udpPort: number;
  udpFormat: UdpFormat;
  udpLive: boolean;
  myCall: string;
  myGrid: string;
  operators: readonly Operator[];
  adifFolder: string;
}

export interface LinkDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  emit: (event: string, payload: unknown) => Promise<void>;
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<() => void>;
  label: () => string;
  settings: () => LinkSettings;
  lookup: StationContext['lookup'];
  /** The country data in use; a new value means new data. */
  countryData: () => unknown;
  read: (key: string) => string | null;
  write: (key: string, value: string) => void;
  now: () => number;
}

const realDeps: LinkDeps = {
  // A long ADIF copy goes in parts of a size any message may have (see adifCopy.ts).
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  emit: (event, payload) => IpcBridge.emit(event, payload),
  listen: (event, handler) => IpcBridge.listen(event, handler),
  label: () => windowLabel(),
  settings: () => settingsStore,
  lookup: (call) => countryFileStore.lookup(call) as ReturnType<StationContext['lookup']>,
  countryData: () => countryFileStore.db,
  read: readKey,
  write: writeKey,
  now: () => Date.now(),
};

type UdpOutcome = { sentTo: string } | { error: string } | null;


/** The path and error of the ADIF copy as the main window tells them. */
export interface AdifCopyState {
  path: string | null;
  error: string | null;
}

function copyStateOf(v: unknown): AdifCopyState | null {
  if (!v || typeof v !== 'object') return null;
  const { path, error } = v as { path?: unknown; error?: unknown };
  const textOrNull = (x: unknown) => (typeof x === 'string' ? x : null);
  return { path: textOrNull(path), error: textOrNull(error) };
}

export class LoggerLinkStore {
  /** The last reporting send: where it went, or its error. */
  #outcome = $state<UdpOutcome>(null);
  /** Path of the ADIF copy last written, and the error of the last failed copy. */
  adifPath = $state<string | null>(null);
  adifError = $state<string | null>(null);

  live: LiveStatus | null = null;
  liveKey = '';
  lastLookup = '';

  #deps: LinkDeps;
  #liveTimer: ReturnType<typeof setTimeout> | null = null;
  #lookupTimer: ReturnType<typeof setTimeout> | null = null;
  #cache = new AdifRecordCache();
  #countryData: unknown = undefined;
  #countryGeneration = 0;
  #copy: AdifCopy;
  #sharing = false;
  #following = false;

  constructor(deps: Partial<LinkDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
    this.#copy = new AdifCopy({
      invoke: (cmd, args) => this.#deps.invoke(cmd, args),
      settings: () => {
        const s = this.#deps.settings();
        return { folder: s.adifFolder, myCall: s.myCall, myGrid: s.myGrid, operators: s.operators };
      },
      records: () => this.records(),
      read: (key) => this.#deps.read(key),
      write: (key, value) => this.#deps.write(key, value),
      report: (path, error) => this.#setCopyState({ path, error }),
    });
  }

  /** Result of the last reporting send, in the interface language. */
  get udpStatus(): string {
    const o = this.#outcome;
    if (!o) return '';
    return 'error' in o ? o.error : pickText(`inviato a ${o.sentTo}`, `sent to ${o.sentTo}`);
  }
  get udpError(): boolean {
    return this.#outcome !== null && 'error' in this.#outcome;
  }

  // ---- the station and its records ----

  /** The station and country data of this moment. */
  station(): StationContext & { countryGeneration: number } {
    const s = this.#deps.settings();
    const data = this.#deps.countryData();
    if (data !== this.#countryData) {
      this.#countryData = data;
      this.#countryGeneration++;
    }
    return {
      myCall: s.myCall,
      myGrid: s.myGrid,
      operators: s.operators.map((o) => ({ call: o.call, grid: o.grid })),
      lookup: this.#deps.lookup,
      countryGeneration: this.#countryGeneration,
    };
  }

  /** ADIF records from the cache, as the current station and country data make them. */
  records(): CachedRecords {
    return this.#cache.forContext(this.station());
  }

  // ---- UDP ----

  #send(host: string, port: number, payload: string, wrap: string | null): Promise<string | null> {
    return this.#deps.invoke('udp_send', { host, port, payload, wrap }).then(
      () => null,
      (why) => errorText(why),
    );
  }

  /** A send whose outcome is shown: "sent to host:port" or the error. */
  async sendUdpTo(host: string, port: number, payload: string, wrap: string | null = null): Promise<boolean> {
    const error = await this.#send(host, port, payload, wrap);
    this.#outcome = error === null ? { sentTo: `${host}:${port}` } : { error };
    return error === null;
  }

  /** A live send: success only clears a standing error, so the last QSO report stays shown. */
  async sendQuiet(payload: string, wrap: string | null = null): Promise<void> {
    const s = this.#deps.settings();
    const error = await this.#send(s.udpHost, s.udpPort, payload, wrap);
    if (error !== null) this.#outcome = { error };
    else if (this.udpError) this.#outcome = null;
  }

  /** A QSO just logged from the entry form, sent in the chosen format while UDP output is on. */
  sendUdp(qsoLike: QsoLike): void {
    void this.#sendQso(qsoLike as unknown as Qso);
  }

  async #sendQso(q: Qso): Promise<void> {
    const s = this.#deps.settings();
    if (!s.udpEnabled) return;
    const { udpHost: host, udpPort: port } = s;
    if (s.udpFormat === 'n1mm') {
      await this.sendUdpTo(host, port, contactInfo(q, this.station()));
    } else if (s.udpFormat === 'wsjtx') {
      // Logged ADIF goes once QSO Logged has been answered; a failure of either stays shown.
      const first = await this.#send(host, port, wsjtxQso(q, s.myCall, s.myGrid), 'wsjtx_qso');
      const second = await this.#send(host, port, loggedAdif(this.records().record(q)), 'wsjtx_adif');
      const error = first ?? second;
      this.#outcome = error === null ? { sentTo: `${host}:${port}` } : { error };
    } else {
      await this.sendUdpTo(host, port, this.records().record(q));
    }
  }

  /** The Test button: the format's test message, also while UDP output is off. */
  async testUdp(): Promise<void> {
    const s = this.#deps.settings();
    if (s.udpFormat === 'n1mm') await this.sendUdpTo(s.udpHost, s.udpPort, appInfo());
    else if (s.udpFormat === 'wsjtx') await this.sendUdpTo(s.udpHost, s.udpPort, '', 'wsjtx_heartbeat');
    else await this.sendUdpTo(s.udpHost, s.udpPort, UDP_TEST_ADIF);
  }

  // ---- live status ----

  liveOn(): boolean {
    const s = this.#deps.settings();
    return s.udpEnabled && s.udpLive && s.udpFormat !== 'adif';
  }

  /** The live state after a change of it or of a UDP setting; sends follow 250 ms (look-ups 700 ms) later. */
  pushLive(live: LiveStatus): void {
    this.live = live;
    if (!this.liveOn()) {
      this.liveKey = '';
      return;
    }
    const s = this.#deps.settings();
    const key = JSON.stringify([s.udpFormat, s.udpHost, s.udpPort, live]);
    if (key === this.liveKey) return;
    this.liveKey = key;
    if (this.#liveTimer) clearTimeout(this.#liveTimer);
    this.#liveTimer = setTimeout(() => {
      this.#liveTimer = null;
      void this.sendLive();
    }, LIVE_SEND_MS);
    // A look-up still waiting from N1MM+ output must not reach a peer of another format.
    if (this.#lookupTimer) clearTimeout(this.#lookupTimer);
    this.#lookupTimer = null;
    if (s.udpFormat !== 'n1mm') return;
    const call = live.call;
    if (call.length >= 3 && call !== this.lastLookup) {
      this.#lookupTimer = setTimeout(() => {
        this.#lookupTimer = null;
        this.lastLookup = call;
        void this.sendLookup();
      }, LOOKUP_MS);
    } else if (call === '') {
      this.lastLookup = '';
    }
  }

  /** Every 15 s: WSJT-X Heartbeat and Status, or N1MM+ RadioInfo. */
  async tickLive(): Promise<void> {
    if (!this.liveOn() || !this.live) return;
    if (this.#deps.settings().udpFormat === 'wsjtx') await this.sendQuiet('', 'wsjtx_heartbeat');
    await this.sendLive();
  }

  async sendLive(): Promise<void> {
    const live = this.live;
    if (!live || !this.liveOn()) return;
    const format = this.#deps.settings().udpFormat;
    if (format === 'wsjtx') await this.sendQuiet(wsjtxStatus(live), 'wsjtx_status');
    else if (format === 'n1mm') await this.sendQuiet(radioInfo(live));
  }

  async sendLookup(): Promise<void> {
    const live = this.live;
    if (!live || !this.liveOn() || live.call === '' || this.#deps.settings().udpFormat !== 'n1mm') return;
    await this.sendQuiet(lookupInfo(live, this.station(), this.#deps.now()));
  }

  // ---- the ADIF copy ----

  /** The open log changed: its copy is written 800 ms after the last change. */
  scheduleAdif(logName: string, qsos: readonly QsoLike[]): void {
    this.#shareCopyState();
    this.#copy.schedule(logName, qsos as unknown as readonly Qso[]);
  }

  /** Writes the copy now (behind any write still running). */
  writeAdif(logName: string, qsos: readonly QsoLike[]): Promise<void> {
    this.#shareCopyState();
    return this.#copy.write(logName, qsos as unknown as readonly Qso[]);
  }

  #setCopyState(state: AdifCopyState): void {
    this.adifPath = state.path;
    this.adifError = state.error;
    if (this.#sharing) this.#deps.emit(ZUV_EVENTS.adifCopy, state).catch(() => {});
  }

  /** In the window that writes the copy: answers the other windows' questions about it. */
  #shareCopyState(): void {
    if (this.#sharing) return;
    this.#sharing = true;
    this.#deps
      .listen(ZUV_EVENTS.adifCopyAsk, () => {
        this.#deps.emit(ZUV_EVENTS.adifCopy, { path: this.adifPath, error: this.adifError }).catch(() => {});
      })
      .catch((why) => console.error('ADIF copy sync', why));
  }

  /** In the other windows: shows the copy's path and error as the main window tells them. */
  followAdifCopy(): void {
    if (this.#following || this.#sharing || this.#deps.label() === 'main') return;
    this.#following = true;
    this.#deps
      .listen(ZUV_EVENTS.adifCopy, (e) => {
        const state = copyStateOf(e.payload);
        if (!state || this.#sharing) return;
        this.adifPath = state.path;
        this.adifError = state.error;
      })
      .then(() => this.#deps.emit(ZUV_EVENTS.adifCopyAsk, null))
      .catch((why) => {
        this.#following = false;
        console.error('ADIF copy sync', why);
      });
  }
}

export const loggerLinkStore = new LoggerLinkStore();

/** The ADIF record of a QSO from this window's cache, with the station and country data of now. */
export function adifRecordCached(q: Qso): string {
  return loggerLinkStore.records().record(q);
}
