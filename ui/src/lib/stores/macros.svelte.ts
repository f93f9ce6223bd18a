// The transmit vocabulary of a window: the 24 function-key macros, their token language, sending a
// macro or free text through the back end's transmit commands, AUTO CQ, the page's side of a live
// transmission and the macro-set files. The main window sends; the settings window edits; the two
// follow each other through local storage and "zuv:macros-saved".

import { both, type Said } from './said';
import { IpcBridge } from '../ipc/bridge';
import { OPEN_KEY_EVENT, ZUV_EVENTS } from '../ipc/windowEvents';
import { openDialog, saveDialog, watchConnection, windowLabel } from '../shell/shell';
import { errorText } from '../errorText';
import { defaultSlots, LABEL_MAX, DEFAULT_MACROS, type MacroSlot } from '../macros/defaults';
import { exchValue, expandTemplate } from '../macros/expand';
import { slotsFromStored } from '../macros/slots';
import { SET_FILE_FILTER, joinPath, parseSetFile, setFileName, setFileText, setNameOfPath } from '../macros/setFile';
import { pickText } from './language.svelte';
import { settingsStore } from './settings.svelte';
import { entryBridge } from './entryBridge.svelte';
import { logStore } from './log.svelte';

export const MACROS_KEY = 'zuv-rtty.macros';
export const MACRO_SET_KEY = 'zuv-rtty.macroSet';
export const AUTO_CQ_KEY = 'zuv-rtty.autoCq';

const FIRE_WAIT_STEP_MS = 100;
const FIRE_WAIT_STEPS = 1200;
const AUTO_CQ_TICK_MS = 200;
const LIVE_RETRIES = 25;
const LIVE_RETRY_MS = 20;

/** A transmission as the back end reports it (`tx_status`, "tx:state"): live, or a fixed text. */
export type TxKind = 'live' | 'text';
const txKindOf = (v: unknown): TxKind | null => (v === 'live' || v === 'text' ? v : null);

/** What the store reads of the settings. */
export interface MacroSettings {
  myCall: string;
  myName: string;
  myQth: string;
  myGrid: string;
  exch: string;
  exchFix: boolean;
  exchIsSerial: boolean;
  exchText: string;
  autoCqKey: string;
  autoCqSec: number;
  adifFolder: string;
  setExch(text: string): void;
  setExchFix(on: boolean): void;
}

/** What the store reads of the QSO entry form and the log. */
export interface MacroEntry {
  currentCall: string;
  currentName: string;
  currentRstSent: string;
  actions: { logIt(): boolean } | null;
}

export interface MacroDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  emit: (event: string, payload: unknown) => Promise<void>;
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<unknown>;
  /** Calls `watch` with true whenever the page's connection to the program opens again. */
  watchConnection: (watch: (connected: boolean) => void) => () => void;
  storage: () => Storage | null;
  label: () => string;
  settings: MacroSettings;
  entry: MacroEntry;
  nextSerial: () => number;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  openKey: () => void;
  openDialog: typeof openDialog;
  saveDialog: typeof saveDialog;
}

function browserStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const realDeps = (): MacroDeps => ({
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  emit: (event, payload) => IpcBridge.emit(event, payload),
  listen: (event, handler) => IpcBridge.listen(event, handler),
  watchConnection: (watch) => watchConnection(watch),
  storage: browserStorage,
  label: () => windowLabel(),
  settings: settingsStore,
  entry: entryBridge,
  nextSerial: () => logStore.nextSerial,
  now: () => Date.now(),
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  openKey: () => {
    if (typeof window !== 'undefined') window.dispatchEvent(new Event(OPEN_KEY_EVENT));
  },
  openDialog,
  saveDialog,
});

export class MacroStore {
  macros = $state<MacroSlot[]>(defaultSlots());
  /** `send` calls waiting for their transmit command. */
  pending = $state(0);
  /** A live transmission started by this store is running. */
  ownLive = $state(false);
  /**
   * A transmission the back end runs that this page did not start (one that a reloaded or
   * reconnected page finds on the air): the page offers TX OFF and Escape for it all the same.
   */
  held = $state<TxKind | null>(null);
  /** Keys whose macro is being fired (a key may appear more than once). */
  activeKeys = $state<string[]>([]);
  lastSent = $state<string | null>(null);
  /** `lastSent` holds only what went out of a text that was aborted or failed on the way. */
  lastSentCut = $state(false);
  lastError = $state<Said | null>(null);
  loaded = $state(false);
  setName = $state('');
  autoCqEnabled = $state(false);
  autoCqRunning = $state(false);
  autoCqLeft = $state<number | null>(null);
  /** Retires an AUTO CQ loop that was stopped or restarted while it waited. */
  autoGen = 0;
  /** The AUTO CQ loop itself is firing the key. */
  autoFiring = false;
  /** Live pushes and the finish, one after another. */
  liveChain: Promise<void> = Promise.resolve();

  #deps: MacroDeps;
  #syncing = false;
  #label = '';
  /** "tx:state" events taken so far (a `tx_status` answer older than one of them is stale). */
  #txStates = 0;
  /** Aborts asked for so far. */
  #aborts = 0;
  /** The characters that went out since the last `send` began; `cut` once it ended early. */
  #echo: { text: string; cut: boolean } | null = null;

  constructor(deps: Partial<MacroDeps> = {}) {
    this.#deps = { ...realDeps(), ...deps };
    this.autoCqEnabled = this.#read(AUTO_CQ_KEY) === '1';
  }

  get txing(): boolean {
    return this.pending > 0 || this.held === 'text';
  }
  /** A live transmission runs: this store's own, or one it holds. */
  get live(): boolean {
    return this.ownLive || this.held === 'live';
  }
  get onAir(): boolean {
    return this.txing || this.live;
  }

  #read(key: string): string | null {
    try {
      return this.#deps.storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  /** Writes a key; false when the storage refuses. */
  #write(key: string, value: string): boolean {
    try {
      const s = this.#deps.storage();
      if (!s) return false;
      s.setItem(key, value);
      return true;
    } catch {
      return false;
    }
  }

  // ---- stored macros ----

  load(): void {
    this.setName = this.#read(MACRO_SET_KEY) ?? '';
    const text = this.#read(MACROS_KEY);
    if (text !== null) {
      try {
        this.macros = slotsFromStored(JSON.parse(text));
      } catch (why) {
        console.error('macros.load failed', why);
      }
    }
    this.loaded = true;
  }

  save(): boolean {
    if (!this.loaded) return false;
    const list = this.macros.map((m) => ({ key: m.key, label: m.label, text: m.text }));
    let ok = false;
    try {
      const s = this.#deps.storage();
      if (!s) throw new Error('no local storage');
      s.setItem(MACROS_KEY, JSON.stringify(list));
      ok = true;
    } catch (why) {
      console.error('macros.save failed', why);
    }
    this.announceMacros();
    return ok;
  }

  #setSlot(index: number, change: Partial<MacroSlot>): void {
    if (!Number.isInteger(index) || index < 0 || index >= this.macros.length) return;
    this.macros[index] = { ...this.macros[index], ...change };
    this.save();
  }

  setLabel(index: number, text: string): void {
    this.#setSlot(index, { label: String(text ?? '').slice(0, LABEL_MAX) });
  }
  setText(index: number, text: string): void {
    this.#setSlot(index, { text: String(text ?? '') });
  }
  resetOne(index: number): void {
    if (index >= 0 && index < DEFAULT_MACROS.length) this.#setSlot(index, { ...DEFAULT_MACROS[index] });
  }
  resetAll(): void {
    this.macros = defaultSlots();
    this.save();
  }

  rememberSetName(name: string): void {
    this.setName = name;
    this.#write(MACRO_SET_KEY, name);
    this.announceMacros();
  }

  announceMacros(): void {
    const label = this.#label || this.#deps.label();
    queueMicrotask(() => {
      try {
        this.#deps.emit(ZUV_EVENTS.macrosSaved, label).catch(() => {});
      } catch {
        // Nobody to tell.
      }
    });
  }

  /** Reloads when another window changes the macros or the set name. */
  startMacroSync(): void {
    if (this.#syncing) return;
    this.#syncing = true;
    this.#label = this.#deps.label();
    if (typeof window !== 'undefined') {
      window.addEventListener('storage', (e: StorageEvent) => {
        if (e.key === MACROS_KEY || e.key === MACRO_SET_KEY) this.load();
      });
    }
    this.#deps
      .listen(ZUV_EVENTS.macrosSaved, (e) => {
        if (e.payload !== this.#label) this.load();
      })
      .catch(() => {
        this.#syncing = false;
      });
  }

  // ---- tokens and sending ----

  expand(template: string, args: { call?: string } = {}, reallySend = false): string {
    const s = this.#deps.settings;
    const entry = this.#deps.entry;
    return expandTemplate(String(template ?? ''), {
      myCall: s.myCall,
      myName: s.myName,
      myQth: s.myQth,
      myGrid: s.myGrid,
      call: args.call ? args.call : entry.currentCall || '',
      opName: entry.currentName,
      rstSent: entry.currentRstSent,
      exch: () => exchValue(s.exchText, this.#deps.nextSerial()),
      now: new Date(this.#deps.now()),
      logIt: reallySend ? () => void entry.actions?.logIt() : null,
    });
  }

  /** Expands (LOGIT acts now) and transmits; answers when the transmission has ended. */
  async send(template: string, args: { call?: string } = {}): Promise<boolean> {
    const text = this.expand(template, args, true);
    if (text.trim() === '') return false;
    this.lastError = null;
    this.lastSent = text;
    this.lastSentCut = false;
    const echo = { text: '', cut: false };
    this.#echo = echo;
    const aborts = this.#aborts;
    this.pending++;
    try {
      await this.#deps.invoke('transmit', { text });
      if (this.#aborts !== aborts) this.#cutShort(echo);
      return true;
    } catch (why) {
      this.lastError = errorText(why);
      console.error('send failed', why);
      this.#cutShort(echo);
      return false;
    } finally {
      this.pending--;
    }
  }

  /** A text that ended early: "sent" shows what went out of it, and follows echoes still on their way. */
  #cutShort(echo: { text: string; cut: boolean }): void {
    if (this.#echo !== echo) return;
    echo.cut = true;
    this.#showCut(echo);
  }

  #showCut(echo: { text: string }): void {
    this.lastSent = echo.text === '' ? null : echo.text;
    this.lastSentCut = echo.text !== '';
  }

  #takeEcho(payload: unknown): void {
    const echo = this.#echo;
    if (!echo || typeof payload !== 'string') return;
    echo.text += payload;
    if (echo.cut) this.#showCut(echo);
  }

  /** Sends one macro by key or label; the AUTO CQ key with the box ticked starts AUTO CQ instead. */
  async fire(keyOrLabel: string, args: { call?: string } = {}): Promise<boolean> {
    const slot = this.macros.find((m) => m.key === keyOrLabel || m.label === keyOrLabel);
    if (!slot) return false;
    if (!this.autoFiring) {
      this.stopAutoCq();
      if (this.autoCqEnabled && slot.key === this.#deps.settings.autoCqKey) {
        this.startAutoCq();
        return true;
      }
    }
    if (this.expand(slot.text, args, false).trim() === '') {
      this.lastError = both(
        `la macro ${slot.key} (${slot.label}) è vuota — niente da mandare`,
        `macro ${slot.key} (${slot.label}) is empty — nothing to send`,
      );
      return false;
    }
    this.activeKeys = [...this.activeKeys, slot.key];
    try {
      const ok = await this.send(slot.text, args);
      // A live transmission that took the text keeps the key lit until it ends too.
      for (let i = 0; i < FIRE_WAIT_STEPS && this.onAir; i++) await this.#deps.sleep(FIRE_WAIT_STEP_MS);
      return ok;
    } finally {
      const i = this.activeKeys.indexOf(slot.key);
      if (i >= 0) this.activeKeys = [...this.activeKeys.slice(0, i), ...this.activeKeys.slice(i + 1)];
    }
  }

  // ---- AUTO CQ ----

  setAutoCqEnabled(on: boolean): void {
    this.autoCqEnabled = on;
    this.#write(AUTO_CQ_KEY, on ? '1' : '0');
    if (!on) this.stopAutoCq();
  }

  startAutoCq(): void {
    this.autoGen++;
    this.autoCqRunning = true;
    void this.autoLoop(this.autoGen);
  }

  stopAutoCq(): void {
    if (!this.autoCqRunning) return;
    this.autoGen++;
    this.autoCqRunning = false;
    this.autoCqLeft = null;
  }

  /** Sends the AUTO CQ key, then waits its seconds after the end of every transmission, until stopped. */
  async autoLoop(gen: number): Promise<void> {
    const alive = () => this.autoCqRunning && this.autoGen === gen;
    const pause = () => this.#deps.settings.autoCqSec * 1000;
    while (alive()) {
      if (!this.onAir) {
        this.autoCqLeft = null;
        // Only this call counts as the loop's own: a key pressed meanwhile stops AUTO CQ.
        this.autoFiring = true;
        const firing = this.fire(this.#deps.settings.autoCqKey);
        this.autoFiring = false;
        const ok = await firing;
        if (!alive()) return;
        if (!ok) {
          this.stopAutoCq();
          return;
        }
      }
      let end = this.#deps.now() + pause();
      while (alive()) {
        if (this.onAir) {
          end = this.#deps.now() + pause();
          this.autoCqLeft = null;
        } else {
          const left = end - this.#deps.now();
          if (left <= 0) break;
          this.autoCqLeft = Math.ceil(left / 1000);
        }
        await this.#deps.sleep(AUTO_CQ_TICK_MS);
      }
    }
  }

  // ---- live transmission ----

  startLive(text: string): void {
    this.stopAutoCq();
    if (this.live || this.txing) return;
    this.ownLive = true;
    this.#echo = null;
    this.lastError = null;
    this.liveChain = Promise.resolve();
    this.#deps
      .invoke('tx_live_start', { text })
      .catch((why) => {
        this.lastError = errorText(why);
        console.error('live tx failed', why);
      })
      .finally(() => {
        this.ownLive = false;
      });
  }

  pushLive(text: string): void {
    if (!text) return;
    this.liveChain = this.liveChain.then(() => this.retryWhileLive(() => this.#deps.invoke('tx_live_push', { text })));
  }

  finishLive(): void {
    this.liveChain = this.liveChain.then(() => this.retryWhileLive(() => this.#deps.invoke('tx_live_finish')));
  }

  /** Bridges the moment before the back end's modulator exists: up to 25 tries, 20 ms apart. */
  async retryWhileLive(action: () => Promise<unknown>): Promise<void> {
    for (let i = 0; i < LIVE_RETRIES && this.live; i++) {
      try {
        await action();
        return;
      } catch {
        await this.#deps.sleep(LIVE_RETRY_MS);
      }
    }
  }

  txOn(): void {
    if (this.onAir) return;
    this.startLive('');
    this.#deps.openKey();
  }

  txOff(): void {
    if (this.live) this.finishLive();
    else if (this.txing) void this.abort();
  }

  async abort(): Promise<void> {
    this.stopAutoCq();
    this.#aborts++;
    try {
      await this.#deps.invoke('tx_abort');
    } catch (why) {
      this.lastError = errorText(why);
      console.error('tx abort failed', why);
    }
  }

  // ---- the back end's transmitter ----

  /**
   * Follows the back end's transmitter in the window that sends: a page that starts, or whose
   * connection to the program comes back, learns a transmission it did not start and holds it
   * (TX OFF, Escape and Abort act on it); the echo of sent characters tells what went out of a
   * text that was cut short. Returns the function that stops following.
   */
  followTransmitter(): () => void {
    const listening = [
      this.#deps.listen('tx:state', (e) => this.#takeState(e.payload)),
      this.#deps.listen('tx:echo', (e) => this.#takeEcho(e.payload)),
    ];
    const unwatch = this.#deps.watchConnection((connected) => {
      if (connected) void this.#learnTransmitter();
    });
    void this.#learnTransmitter();
    return () => {
      unwatch();
      for (const l of listening) l.then((stop) => typeof stop === 'function' && stop(), () => {});
    };
  }

  #takeState(payload: unknown): void {
    this.#txStates++;
    this.#hold(txKindOf(payload));
  }

  /** The page's own transmissions are its own; anything else running is held. */
  #hold(kind: TxKind | null): void {
    this.held = kind !== null && this.pending === 0 && !this.ownLive ? kind : null;
  }

  async #learnTransmitter(): Promise<void> {
    const seen = this.#txStates;
    try {
      const kind = await this.#deps.invoke('tx_status');
      if (this.#txStates === seen) this.#hold(txKindOf(kind));
    } catch (why) {
      console.error('tx_status failed', why);
    }
  }

  // ---- macro-set files ----

  toSetFile(name: string): string {
    this.rememberSetName(name);
    const s = this.#deps.settings;
    return setFileText(name, this.macros, s.exch, s.exchFix);
  }

  /** Loads a macro-set file; a failure text, or null. */
  applySetFile(text: string, fallbackName: string): string | null {
    const parsed = parseSetFile(text);
    if (!parsed.ok) {
      return parsed.error === 'not-json'
        ? pickText('non è un set di macro (non è JSON)', 'not a macro set (not JSON)')
        : pickText('non è un set di macro di ZUV-RTTY', 'not an ZUV-RTTY macro set');
    }
    this.macros = parsed.macros;
    this.save();
    const s = this.#deps.settings;
    if (parsed.exch?.fix === true) {
      s.setExch(parsed.exch.text ?? '');
      s.setExchFix(true);
    } else if (parsed.exch?.fix === false) {
      if (s.exchFix || !s.exchIsSerial) s.setExch('001');
      s.setExchFix(false);
    }
    this.rememberSetName(parsed.name ?? fallbackName);
    return null;
  }

  async #macroFolder(): Promise<string | null> {
    try {
      const folder = this.#deps.settings.adifFolder;
      const dir = await this.#deps.invoke('macro_dir', { folder: folder ? folder : null });
      return typeof dir === 'string' && dir ? dir : null;
    } catch (why) {
      console.error('macro_dir', why);
      return null;
    }
  }

  async saveMacroSet(): Promise<string | null> {
    const folder = await this.#macroFolder();
    const file = setFileName(this.setName);
    let path: string | null;
    try {
      path = await this.#deps.saveDialog({
        title: pickText('Salva set di macro', 'Save macro set'),
        defaultPath: folder ? joinPath(folder, file) : file,
        filters: [SET_FILE_FILTER],
      });
    } catch (why) {
      return pickText(`Salvataggio non riuscito: ${errorText(why)}`, `Couldn't save: ${errorText(why)}`);
    }
    if (!path) return null;
    const name = setNameOfPath(path);
    const content = this.toSetFile(name);
    try {
      await this.#deps.invoke('save_file_text', { path, content });
      return pickText(`Set di macro "${name}" salvato`, `Macro set "${name}" saved`);
    } catch (why) {
      return pickText(`Salvataggio non riuscito: ${errorText(why)}`, `Couldn't save: ${errorText(why)}`);
    }
  }

  async loadMacroSet(): Promise<string | null> {
    const folder = await this.#macroFolder();
    let chosen: string | string[] | null;
    try {
      chosen = await this.#deps.openDialog({
        title: pickText('Carica set di macro', 'Load macro set'),
        ...(folder ? { defaultPath: folder } : {}),
        filters: [SET_FILE_FILTER],
        multiple: false,
      });
    } catch (why) {
      return pickText(`Caricamento non riuscito: ${errorText(why)}`, `Couldn't load: ${errorText(why)}`);
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return null;
    let failure: string | null;
    try {
      const text = await this.#deps.invoke('read_file_text', { path });
      failure = this.applySetFile(String(text ?? ''), setNameOfPath(path));
    } catch (why) {
      failure = errorText(why);
    }
    if (failure !== null) return pickText(`Caricamento non riuscito: ${failure}`, `Couldn't load: ${failure}`);
    return pickText(`Set di macro "${this.setName}" caricato`, `Macro set "${this.setName}" loaded`);
  }
}

export const macroStore = new MacroStore();
