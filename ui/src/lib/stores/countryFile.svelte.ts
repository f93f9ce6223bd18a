// The country file of this window: the back end's cached copy when there is one, else the copy the
// page carries ("/cty.dat"); the lookups of calls, remembered; the download, the loading of a chosen
// file and the return to the carried copy, after which every window reloads ("zuv:cty-changed").

import { IpcBridge } from '../ipc/bridge';
import { ZUV_EVENTS } from '../ipc/windowEvents';
import { CountryFileParser, type CountryMatch } from '../cty/countryFileParser';
import { ctyCandidates, utcYear } from '../cty/candidates';
import { both, type Said } from './said';
import { italianBackendText } from '../i18n/backendTexts';

export type { CountryMatch, CountryEntity } from '../cty/countryFileParser';

/** Remembered lookups; past this many the memo starts afresh. */
export const MEMO_MAX = 20_000;

export interface CountryFileDeps {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  fetchBundled: () => Promise<Response>;
  emit: (event: string, payload: unknown) => Promise<void>;
  listen: (event: string, handler: () => void) => Promise<() => void>;
  now: () => number;
}

const realDeps: CountryFileDeps = {
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  fetchBundled: () => fetch('/cty.dat'),
  emit: (event, payload) => IpcBridge.emit(event, payload),
  listen: (event, handler) => IpcBridge.listen(event, () => handler()),
  now: () => Date.now(),
};

export class CountryFileStore {
  /** The current file; a new object on every load, so readers can tell a change by identity. */
  db = $state.raw<CountryFileParser | null>(null);
  source = $state<'' | 'custom' | 'bundled'>('');
  error = $state<Said | null>(null);
  busy = $state(false);
  origin = $state<string | null>(null);
  readonly memo = new Map<string, CountryMatch | null>();

  #deps: CountryFileDeps;
  #following = false;

  constructor(deps: Partial<CountryFileDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  use(text: string, source: 'custom' | 'bundled'): void {
    this.memo.clear();
    this.db = CountryFileParser.parse(text);
    this.source = source;
  }

  /** The back end's cached copy, else the carried one. */
  async load(): Promise<void> {
    this.error = null;
    try {
      const cached = await this.#deps.invoke<string | null>('cty_cached');
      if (typeof cached === 'string') {
        this.use(cached, 'custom');
        await this.loadOrigin();
        return;
      }
    } catch {
      // No usable application data folder: the carried copy serves.
    }
    try {
      const response = await this.#deps.fetchBundled();
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      this.use(await response.text(), 'bundled');
    } catch (why) {
      this.error = both(`file paesi: ${italianBackendText(String(why))}`, `country file: ${String(why)}`);
    }
  }

  async loadOrigin(): Promise<void> {
    try {
      const label = await this.#deps.invoke<string | null>('cty_source');
      this.origin = typeof label === 'string' ? label : null;
    } catch {
      this.origin = null;
    }
  }

  download(): Promise<void> {
    const now = this.#deps.now();
    return this.#change(async () => {
      const text = await this.#deps.invoke<string>('cty_download', { year: utcYear(now), candidates: ctyCandidates(now) });
      this.use(String(text), 'custom');
      await this.loadOrigin();
    });
  }

  loadFile(path: string): Promise<void> {
    return this.#change(async () => {
      const text = await this.#deps.invoke<string>('cty_load_file', { path });
      this.use(String(text), 'custom');
      await this.loadOrigin();
    });
  }

  reset(): Promise<void> {
    return this.#change(async () => {
      await this.#deps.invoke('cty_reset');
      this.origin = null;
      await this.load();
    });
  }

  async #change(work: () => Promise<void>): Promise<void> {
    this.busy = true;
    this.error = null;
    try {
      await work();
      this.#deps.emit(ZUV_EVENTS.ctyChanged, null).catch(() => {});
    } catch (why) {
      this.error = String(why);
    } finally {
      this.busy = false;
    }
  }

  /** Reloads whenever any window changed the country file; only the first call registers. */
  follow(): void {
    if (this.#following) return;
    this.#following = true;
    this.#deps.listen(ZUV_EVENTS.ctyChanged, () => void this.load()).catch(() => {});
  }

  /** The call's entity with its zones and continent; null without a file or a match. */
  lookup(call: string): CountryMatch | null {
    const db = this.db;
    if (!db) return null;
    const key = String(call ?? '').trim().toUpperCase();
    if (this.memo.has(key)) return this.memo.get(key)!;
    const match = db.lookup(key);
    if (this.memo.size > MEMO_MAX) this.memo.clear();
    this.memo.set(key, match);
    return match;
  }
}

export const countryFileStore = new CountryFileStore();
