// The contest call-history files of this window: the CALLHISTORY folder's list (kept in step with
// the other windows through "zuv:callhistory-changed"), the files read and parsed once per change,
// the file and column each contest uses, and the suggestions for the QSO entry form:
//
//   const s = await callHistoryStore.suggest(call);   // {value, source} or null: the received exchange
//   const n = await callHistoryStore.nameOf(call);    // the operator's first name or null
//
// Neither ever fails. The entry form also calls `refresh()` when it starts and whenever the ADIF
// folder setting changes.

import { SvelteMap } from 'svelte/reactivity';
import { IpcBridge } from '../ipc/bridge';
import type { CallHistoryEntry } from '../ipc/types';
import { ZUV_EVENTS } from '../ipc/windowEvents';
import { CallHistoryFile } from '../callhistory/callHistoryFile';
import { contestById, type ContestDef } from '../callhistory/contestTable';
import { autoFile, columnFor, fileFor, namesFileOf } from '../callhistory/choice';
import { needsCountry, suggestExchange, type Suggestion } from '../callhistory/suggestion';
import type { CountryMatch } from '../cty/countryFileParser';
import { countryFileStore } from './countryFile.svelte';
import { pickText } from './language.svelte';
import { settingsStore } from './settings.svelte';

export type { Suggestion } from '../callhistory/suggestion';

const MIN_CALL = 3;

export interface CallHistoryDeps {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  emit: (event: string, payload: unknown) => Promise<void>;
  listen: (event: string, handler: () => void) => Promise<() => void>;
  settings: () => {
    activeContest: string;
    contestFiles: Record<string, string>;
    contestColumns: Record<string, string>;
    namesFile: string | null;
    adifFolder: string;
  };
  setContestFile: (contest: string, file: string) => void;
  lookup: (call: string) => CountryMatch | null;
  pick: (it: string, en: string) => string;
}

const realDeps: CallHistoryDeps = {
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  emit: (event, payload) => IpcBridge.emit(event, payload),
  listen: (event, handler) => IpcBridge.listen(event, () => handler()),
  settings: () => settingsStore,
  setContestFile: (contest, file) => settingsStore.setContestFile(contest, file),
  lookup: (call) => countryFileStore.lookup(call),
  pick: pickText,
};

interface Cached {
  mtimeMs: number;
  file: CallHistoryFile;
}

export class CallHistoryStore {
  dir = $state<string | null>(null);
  files = $state.raw<CallHistoryEntry[]>([]);
  error = $state<string | null>(null);
  readonly cache = new SvelteMap<string, Cached>();
  readonly loading = new Map<string, Promise<CallHistoryFile | null>>();
  ready: Promise<void> | null = null;

  #deps: CallHistoryDeps;
  #refreshes = 0;

  constructor(deps: Partial<CallHistoryDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  /** One shared start: the first list, then following the other windows' changes. */
  init(): Promise<void> {
    this.ready ??= (async () => {
      await this.refresh(false);
      await this.#deps.listen(ZUV_EVENTS.callHistoryChanged, () => void this.refresh(false)).catch(() => {});
    })();
    return this.ready;
  }

  /** Reads the folder again; with `broadcast` every window does the same. */
  async refresh(broadcast = false): Promise<void> {
    const mine = ++this.#refreshes;
    try {
      const folder = this.#deps.settings().adifFolder;
      const dir = await this.#deps.invoke<string>('callhistory_dir', { folder: folder ? folder : null });
      if (mine === this.#refreshes) this.dir = String(dir);
      const files = await this.#deps.invoke<CallHistoryEntry[]>('callhistory_list', { dir });
      if (mine === this.#refreshes) {
        this.files = Array.isArray(files) ? files : [];
        this.error = null;
      }
    } catch (why) {
      if (mine === this.#refreshes) this.error = String(why);
    }
    if (broadcast) this.#deps.emit(ZUV_EVENTS.callHistoryChanged, null).catch(() => {});
  }

  async openFolder(): Promise<void> {
    if (this.dir === null) return;
    try {
      await this.#deps.invoke('open_folder', { path: this.dir });
    } catch (why) {
      this.error = String(why);
    }
  }

  #listed(name: string): CallHistoryEntry | undefined {
    return this.files.find((f) => f.name === name);
  }

  /** The parsed file as listed now, read once per modification time; null when not listed or unreadable. */
  async load(name: string): Promise<CallHistoryFile | null> {
    await this.init();
    const entry = this.#listed(name);
    const dir = this.dir;
    if (!entry || dir === null) return null;
    const held = this.cache.get(name);
    if (held && held.mtimeMs === entry.mtimeMs) return held.file;
    const key = `${name}|${entry.mtimeMs}`;
    const pending = this.loading.get(key);
    if (pending) return pending;
    const read = (async () => {
      try {
        const text = await this.#deps.invoke<string>('callhistory_read', { dir, name });
        const file = new CallHistoryFile(String(text));
        this.cache.set(name, { mtimeMs: entry.mtimeMs, file });
        return file;
      } catch (why) {
        console.error('callhistory_read', why);
        return null;
      } finally {
        this.loading.delete(key);
      }
    })();
    this.loading.set(key, read);
    return read;
  }

  /** The parsed file when it is cached for its listed modification time; never reads. */
  cached(name: string): CallHistoryFile | null {
    const entry = this.#listed(name);
    const held = this.cache.get(name);
    return entry && held && held.mtimeMs === entry.mtimeMs ? held.file : null;
  }

  autoFile(contest: ContestDef): string | undefined {
    return autoFile(this.files, contest);
  }

  fileFor(contest: ContestDef): string | undefined {
    return fileFor(this.files, this.#deps.settings().contestFiles, contest);
  }

  columnFor(contest: ContestDef, file: CallHistoryFile | null | undefined): string | undefined {
    return columnFor(contest, file, this.#deps.settings().contestColumns);
  }

  namesFile(): string | undefined {
    return namesFileOf(this.files, this.#deps.settings().namesFile);
  }

  /** The received exchange the station of `call` likely sends in the active contest, or null. */
  async suggest(call: string): Promise<Suggestion | null> {
    const contest = contestById(this.#deps.settings().activeContest);
    const key = String(call ?? '').trim().toUpperCase();
    if (!contest || key.length < MIN_CALL) return null;
    await this.init();
    const fileName = this.fileFor(contest);
    const file = fileName ? await this.load(fileName) : null;
    const column = this.columnFor(contest, file);
    const value = file && column ? file.get(key, column) : undefined;
    const match = needsCountry(contest) ? this.#deps.lookup(key) : null;
    return suggestExchange({
      contest,
      fileValue: value ? value.toUpperCase() : undefined,
      fileName,
      column,
      match,
      pick: this.#deps.pick,
    });
  }

  /** The operator's first name from the names file (any contest, or none), upper case; or null. */
  async nameOf(call: string): Promise<string | null> {
    const key = String(call ?? '').trim().toUpperCase();
    if (key.length < MIN_CALL) return null;
    await this.init();
    const name = this.namesFile();
    const file = name ? await this.load(name) : null;
    const value = file?.get(key, 'Name')?.trim();
    return value ? value.toUpperCase() : null;
  }

  /** Downloads the contest's file from the site, refreshes every window and makes it the contest's file. */
  async download(contest: ContestDef): Promise<string> {
    await this.init();
    if (this.dir === null) throw new Error(this.error ?? 'no CALLHISTORY folder');
    const name = String(await this.#deps.invoke<string>('callhistory_download', { dir: this.dir, id: contest.id }));
    await this.refresh(true);
    this.#deps.setContestFile(contest.id, name);
    return name;
  }
}

export const callHistoryStore = new CallHistoryStore();
