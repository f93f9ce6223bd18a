// The open log in this window. Every window that shows the log holds its own copy: each edit is
// applied here at once, told to the other windows ("zuv:log-state") and queued to the back end as
// one log_op, strictly one after another. A window whose copy no longer matches asks the main
// window ("zuv:log-ask"), which makes every other window reload the active log from the back end.
// The catalogue commands (open, create, rename, delete, list) are wrapped here for the log window.

import { IpcBridge } from '../ipc/bridge';
import { ZUV_EVENTS } from '../ipc/windowEvents';
import { windowLabel } from '../shell/shell';
import { errorText } from '../errorText';
import { openLogInWorker } from '../adif/worker/offThread';
import { Slicer } from '../adif/slices';
import { FIND_LIMIT, LogIndex, type FindResult } from '../log/logIndex';
import {
  isLogMeta,
  logFileOf,
  logListOf,
  logOpOf,
  withChanges,
  type LogFile,
  type LogListEntry,
  type LogMeta,
  type LogOp,
  type Qso,
  type QsoChanges,
} from '../log/records';

/** What the store needs of the world; tests give their own. */
export interface LogDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  emit: (event: string, payload: unknown) => Promise<void>;
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<() => void>;
  label: () => string;
  /** log_open off the page's thread, for a large log; null where that cannot run. */
  openLarge: (id: string | null) => Promise<LogFile | null>;
}

/** A reload of a log this long reads it off the page's thread (its JSON alone would hold the page up). */
export const LARGE_LOG = 10_000;

const realDeps: LogDeps = {
  openLarge: (id) => openLogInWorker(id),
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  emit: (event, payload) => IpcBridge.emit(event, payload),
  listen: (event, handler) => IpcBridge.listen(event, handler),
  label: () => windowLabel(),
};

export interface LogStateFields {
  meta: LogMeta | null;
  n: number;
  logs: LogListEntry[] | null;
  op?: LogOp;
  reload?: true;
}

export type LogCatalogueChanges = { name?: string; contestId?: string; setupId?: string };

export class LogStore {
  qsos = $state.raw<readonly Qso[]>([]);
  nextSerial = $state(1);
  loaded = $state(false);
  meta = $state.raw<LogMeta | null>(null);
  logs = $state.raw<LogListEntry[]>([]);
  lastError = $state<string | null>(null);
  /** Raised after every change of `qsos`; the questions read it so their readers refresh. */
  version = $state(0);

  label = '';
  #index = new LogIndex();
  #saveChain: Promise<void> = Promise.resolve();
  #reloading: Promise<void> | null = null;
  #reloadAgain = false;
  #deps: LogDeps;

  constructor(deps: Partial<LogDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  // ---- questions ----

  qsosOf(call: string): readonly Qso[] {
    void this.version;
    return this.#index.qsosOf(call);
  }
  hasCall(call: string): boolean {
    void this.version;
    return this.#index.hasCall(call);
  }
  /** True when the open log holds the call on that band; never for no call, no band or "—". */
  isDupe(call: string, band: string): boolean {
    void this.version;
    return this.#index.isDupe(call, band);
  }
  bandsOf(call: string): Map<string, number> {
    void this.version;
    return this.#index.bandsOf(call);
  }
  callsOn(band: string): ReadonlySet<string> {
    void this.version;
    return this.#index.callsOn(band);
  }
  find(text: string, limit = FIND_LIMIT): FindResult {
    void this.version;
    return this.#index.find(text, limit);
  }

  // ---- the memory copy ----

  #publish(): void {
    this.qsos = this.#index.qsos;
    this.nextSerial = this.#index.nextSerial;
    this.version++;
  }

  setAll(qsos: readonly Qso[]): void {
    this.#index.setAll(qsos);
    this.#publish();
  }

  /** Takes a log_open / log_create reply as the open log; `tell` makes the other windows reload. */
  apply(file: LogFile, tell = true): void {
    this.meta = file.meta;
    this.setAll(file.qsos);
    this.lastError = null;
    if (tell) this.broadcastAll();
  }

  /**
   * `apply` for a large log without holding the page up: its indexes are built in slices while
   * the open log stays as it was, then the log is taken at once.
   */
  async applyLarge(file: LogFile, tell = true): Promise<void> {
    await this.#index.setAllInSlices(file.qsos, new Slicer());
    this.meta = file.meta;
    this.#publish();
    this.lastError = null;
    if (tell) this.broadcastAll();
  }

  /** Applies an operation to the memory copy only; answers whether it changed anything. */
  applyOp(op: LogOp): boolean {
    if (!this.#index.apply(op)) return false;
    this.#publish();
    return true;
  }

  // ---- edits ----

  /**
   * Applies the edit here, tells the other windows and queues it to the back end. Answers false,
   * changing nothing, while no log is open (before the first load, or after a failed one).
   */
  commit(op: LogOp): boolean {
    const meta = this.meta;
    if (!this.loaded || !meta) return false;
    this.applyOp(op);
    this.send({ meta, op, n: this.qsos.length, logs: null });
    const args = { id: meta.id, op };
    this.#saveChain = this.#saveChain.then(() =>
      this.#deps.invoke('log_op', args).then(
        () => {},
        (why) => {
          console.error('log_op failed', why);
          this.lastError = errorText(why);
        },
      ),
    );
    return true;
  }

  add(qso: Qso): boolean {
    return this.commit({ op: 'add', qso });
  }
  remove(id: string): boolean {
    return this.commit({ op: 'remove', id });
  }
  /** Lays the changes over the QSO with this id (the last one, as the back end does) and commits it whole. */
  update(id: string, changes: QsoChanges): boolean {
    const at = this.#index.lastIndexOf(id);
    if (at < 0) return false;
    return this.commit({ op: 'update', qso: withChanges(this.#index.qsos[at], changes) });
  }
  clear(): boolean {
    return this.commit({ op: 'clear' });
  }

  /** Resolves once every edit queued so far has been answered by the back end. */
  settled(): Promise<void> {
    return this.#saveChain;
  }

  // ---- the catalogue ----

  /** Opens the active log without telling the other windows, then lists the logs. */
  async load(): Promise<void> {
    try {
      const file = logFileOf(await this.#deps.invoke('log_open', { id: null }));
      if (!file) throw new Error('log_open: unexpected reply');
      this.apply(file, false);
    } catch (why) {
      console.error('log_open failed', why);
      this.lastError = errorText(why);
    }
    this.loaded = true;
    await this.refreshLogs(false);
  }

  /** Opens another log (after this window's edits have been stored); answers its meta, or null. */
  async open(id: string): Promise<LogMeta | null> {
    if (this.meta && id === this.meta.id) return this.meta;
    return (await this.#switchTo('log_open', { id })) ? this.meta : null;
  }

  /** Creates a log, which becomes the open one in every window. */
  create(name: string, contestId: string, setupId = '', qsos: readonly Qso[] = []): Promise<boolean> {
    return this.#switchTo('log_create', { name, contestId, setupId, qsos });
  }

  /** Runs log_open or log_create once this window's edits are stored, and makes every window follow. */
  async #switchTo(cmd: 'log_open' | 'log_create', args: Record<string, unknown>): Promise<boolean> {
    await this.#saveChain;
    try {
      const file = logFileOf(await this.#deps.invoke(cmd, args));
      if (!file) throw new Error(`${cmd}: unexpected reply`);
      this.apply(file);
      this.loaded = true;
    } catch (why) {
      this.lastError = errorText(why);
      return false;
    }
    await this.refreshLogs();
    return true;
  }

  /**
   * Takes a log that was created outside this store (the ADIF import creates a large log off the
   * page's thread, after `settled()`) as the open log, and makes every window follow.
   */
  async adopt(file: LogFile): Promise<void> {
    await this.applyLarge(file);
    this.loaded = true;
    await this.refreshLogs();
  }

  async updateMeta(id: string, changes: LogCatalogueChanges): Promise<void> {
    try {
      await this.#deps.invoke('log_update_meta', {
        id,
        name: changes.name ?? null,
        contestId: changes.contestId ?? null,
        setupId: changes.setupId ?? null,
      });
    } catch (why) {
      this.lastError = errorText(why);
      return;
    }
    // A name that is blank once trimmed leaves the stored name as it was.
    const name = changes.name?.trim();
    if (this.meta && id === this.meta.id && name) {
      this.meta = { ...this.meta, name };
      this.send({ meta: this.meta, n: this.qsos.length, logs: null });
    }
    await this.refreshLogs();
  }

  rename(id: string, name: string): Promise<void> {
    return this.updateMeta(id, { name });
  }

  async removeLog(id: string): Promise<void> {
    try {
      await this.#deps.invoke('log_delete', { id });
    } catch (why) {
      this.lastError = errorText(why);
      return;
    }
    await this.refreshLogs();
  }

  async refreshLogs(tell = true): Promise<void> {
    try {
      const reply = (await this.#deps.invoke('log_list')) as { logs?: unknown } | null;
      const logs = logListOf(reply?.logs);
      if (!logs) throw new Error('log_list: unexpected reply');
      this.logs = logs;
    } catch (why) {
      console.error('log_list failed', why);
      return;
    }
    if (tell) this.send({ meta: this.meta, n: this.qsos.length, logs: this.logs });
  }

  // ---- the other windows ----

  /** Follows the other windows; the main window also answers their asks. */
  async startSync(): Promise<void> {
    this.label = this.#deps.label();
    try {
      await this.#deps.listen(ZUV_EVENTS.logState, (e) => this.#onState(e.payload));
      if (this.label === 'main') await this.#deps.listen(ZUV_EVENTS.logAsk, (e) => this.#onAsk(e.payload));
    } catch (why) {
      console.error('log sync', why);
    }
  }

  send(fields: LogStateFields): void {
    if (!this.label) return;
    this.#deps.emit(ZUV_EVENTS.logState, { from: this.label, ...fields }).catch(() => {});
  }

  ask(): void {
    if (!this.label) return;
    this.#deps.emit(ZUV_EVENTS.logAsk, { from: this.label }).catch(() => {});
  }

  /** Makes every other window reload the active log. */
  broadcastAll(): void {
    this.send({ meta: this.meta, reload: true, n: this.qsos.length, logs: null });
  }

  #onState(payload: unknown): void {
    if (!payload || typeof payload !== 'object') return;
    const p = payload as { from?: unknown; meta?: unknown; op?: unknown; n?: unknown; logs?: unknown; reload?: unknown };
    if (p.from === this.label) return;
    const logs = logListOf(p.logs);
    if (logs) this.logs = logs;
    if (p.reload === true) {
      void this.reload(typeof p.n === 'number' ? p.n : 0);
      return;
    }
    const meta = isLogMeta(p.meta) ? p.meta : null;
    if (meta && this.meta && meta.id === this.meta.id) this.meta = meta;
    if (p.op === undefined) return;
    const op = logOpOf(p.op);
    if (!op || !this.meta || !meta || meta.id !== this.meta.id) {
      this.ask();
      return;
    }
    this.applyOp(op);
    if (this.qsos.length !== p.n) this.ask();
  }

  #onAsk(payload: unknown): void {
    const from = payload && typeof payload === 'object' ? (payload as { from?: unknown }).from : undefined;
    if (from === this.label || !this.loaded || !this.meta) return;
    this.broadcastAll();
  }

  /**
   * Reloads the active log; asks made while one runs give one more run after it, not one each.
   * `expected`, the length another window announced, sends a large log through a worker.
   */
  reload(expected = 0): Promise<void> {
    if (this.#reloading) {
      this.#reloadAgain = true;
      return this.#reloading;
    }
    this.#reloading = (async () => {
      do {
        this.#reloadAgain = false;
        try {
          const large = expected >= LARGE_LOG ? await this.#deps.openLarge(null) : null;
          const file = large ?? logFileOf(await this.#deps.invoke('log_open', { id: null }));
          if (!file) throw new Error('log_open: unexpected reply');
          if (large) await this.applyLarge(file, false);
          else this.apply(file, false);
        } catch (why) {
          console.error('log reload', why);
        }
        this.loaded = true;
      } while (this.#reloadAgain);
      this.#reloading = null;
    })();
    return this.#reloading;
  }
}

export const logStore = new LogStore();
