// The Super Check Partial list in use (its size, source and date), the loading of a chosen file and
// the download of MASTER.SCP. The main window's `init` puts the operator's list in place of the
// starter list at start; the settings window only `watch`es.
//
// The last load or download failure, in whichever window it happened, is kept under
// "zuv-rtty.scpFailure" until the next success, so that the settings window shows a failure the
// main window met at start.

import { IpcBridge } from '../ipc/bridge';
import type { ScpAutoDownloadReply, ScpStatus } from '../ipc/types';
import { scpFailureText, type ScpFailure } from '../refdata/scpText';
import { pickText } from './language.svelte';
import { settingsStore } from './settings.svelte';

export const SCP_FAILURE_KEY = 'zuv-rtty.scpFailure';

export interface ScpStatusDeps {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
  storage: () => Storage | null;
  scpPath: () => string;
  setScpPath: (path: string) => void;
}

function browserStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const realDeps: ScpStatusDeps = {
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  listen: (event, handler) => IpcBridge.listen(event, (e) => handler(e.payload)),
  storage: browserStorage,
  scpPath: () => settingsStore.scpPath,
  setScpPath: (path) => settingsStore.setScpPath(path),
};

function isStatus(v: unknown): v is ScpStatus {
  return !!v && typeof v === 'object' && typeof (v as ScpStatus).count === 'number' && typeof (v as ScpStatus).source === 'string';
}

function readFailure(text: string | null): ScpFailure | null {
  try {
    const f = JSON.parse(text ?? 'null');
    return f && typeof f.cause === 'string' && (f.kind === 'auto' || f.kind === 'load') && typeof f.source === 'string' ? f : null;
  } catch {
    return null;
  }
}

export class ScpStatusStore {
  status = $state<ScpStatus>({ count: 0, source: '', date: null });
  loading = $state(false);
  failure = $state<ScpFailure | null>(null);

  #deps: ScpStatusDeps;
  #following = false;

  constructor(deps: Partial<ScpStatusDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  /** The failure as the operator reads it, in the interface language; null while there is none. */
  get error(): string | null {
    return this.failure ? scpFailureText(this.failure, pickText) : null;
  }

  /** Main window: follow the status and, while the starter list is in use, load the operator's list. */
  async init(): Promise<void> {
    this.#setFailure(null);
    await this.#follow();
    if (this.status.source !== 'starter') return;
    const path = this.#deps.scpPath();
    await (path ? this.load(path) : this.autoDownload());
  }

  /** Settings window: follow the status and the failures of every window. */
  async watch(): Promise<void> {
    this.failure = readFailure(this.#deps.storage()?.getItem(SCP_FAILURE_KEY) ?? null);
    if (typeof window !== 'undefined') {
      window.addEventListener('storage', (e: StorageEvent) => {
        if (e.key === SCP_FAILURE_KEY) this.failure = readFailure(e.newValue);
      });
    }
    await this.#follow();
  }

  async #follow(): Promise<void> {
    try {
      const status = await this.#deps.invoke<ScpStatus>('scp_status');
      if (isStatus(status)) this.status = status;
    } catch (why) {
      console.error('scpStatus failed', why);
    }
    if (this.#following) return;
    this.#following = true;
    this.#deps
      .listen('scp:status', (payload) => {
        if (isStatus(payload)) this.status = payload;
      })
      .catch(() => (this.#following = false));
  }

  async autoDownload(): Promise<void> {
    this.loading = true;
    this.#setFailure(null);
    try {
      const reply = await this.#deps.invoke<ScpAutoDownloadReply>('scp_auto_download');
      if (isStatus(reply?.status)) this.status = reply.status;
      this.#deps.setScpPath(String(reply.path));
    } catch (why) {
      this.#setFailure({ kind: 'auto', cause: String(why), source: this.status.source });
    } finally {
      this.loading = false;
    }
  }

  async load(path: string): Promise<void> {
    this.loading = true;
    this.#setFailure(null);
    try {
      const status = await this.#deps.invoke<ScpStatus>('scp_load_file', { path });
      if (isStatus(status)) this.status = status;
      this.#deps.setScpPath(path);
    } catch (why) {
      this.#setFailure({ kind: 'load', cause: String(why), source: this.status.source });
    } finally {
      this.loading = false;
    }
  }

  #setFailure(failure: ScpFailure | null): void {
    this.failure = failure;
    try {
      const storage = this.#deps.storage();
      if (failure) storage?.setItem(SCP_FAILURE_KEY, JSON.stringify(failure));
      else storage?.removeItem(SCP_FAILURE_KEY);
    } catch {
      // This window still shows it.
    }
  }
}

export const scpStatusStore = new ScpStatusStore();
