// The call database's status (active calls known, dates of its lists, a running update, the last
// error) as the back end reports it, and the update started from the settings window.

import { IpcBridge } from '../ipc/bridge';
import type { CallDbStatus } from '../ipc/types';

export interface CallDbStatusDeps {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
}

const realDeps: CallDbStatusDeps = {
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  listen: (event, handler) => IpcBridge.listen(event, (e) => handler(e.payload)),
};

function isStatus(v: unknown): v is CallDbStatus {
  return !!v && typeof v === 'object' && typeof (v as CallDbStatus).known === 'number';
}

export class CallDbStatusStore {
  /** Null until the first event or reply. */
  status = $state<CallDbStatus | null>(null);

  #deps: CallDbStatusDeps;
  #listening = false;

  constructor(deps: Partial<CallDbStatusDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  async init(): Promise<void> {
    if (!this.#listening) {
      this.#listening = true;
      await this.#deps
        .listen('calldb:status', (payload) => {
          if (isStatus(payload)) this.status = payload;
        })
        .catch(() => (this.#listening = false));
    }
    try {
      const status = await this.#deps.invoke<CallDbStatus>('calldb_status');
      if (isStatus(status)) this.status = status;
    } catch (why) {
      console.error('calldbStatus failed', why);
    }
  }

  /** Refreshes every list now; the row shows the running state from the click on. */
  async update(): Promise<void> {
    if (this.status) this.status = { ...this.status, updating: true };
    try {
      const status = await this.#deps.invoke<CallDbStatus>('calldb_update');
      if (isStatus(status)) this.status = status;
    } catch (why) {
      if (this.status) this.status = { ...this.status, updating: false, error: String(why) };
    }
  }
}

export const callDbStatusStore = new CallDbStatusStore();
