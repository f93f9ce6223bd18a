// The DX cluster as this window sees it: the back end's status, the connection that follows the
// operator's cluster settings (the main window's `apply`), commands and preset buttons; the spot
// filter of the band map and the radio; the status in the interface language.

import { IpcBridge } from '../ipc/bridge';
import type { ClusterStatus } from '../ipc/types';
import { acceptsClusterSpot, type SpotLike } from '../cluster/acceptSpot';
import { commandsOf } from '../cluster/buttons';
import { clusterStatusTextIn } from '../cluster/statusText';
import type { ClusterButton, ClusterSettings } from '../settings/defaults';
import { countryFileStore } from './countryFile.svelte';
import { pickText } from './language.svelte';
import { settingsStore } from './settings.svelte';

export type { ClusterStatus } from '../ipc/types';

export interface ClusterDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
  settings: () => { cluster: ClusterSettings; clusterLogin: string; clusterPasswordKnown: boolean };
  setCluster: (fields: Partial<ClusterSettings>) => void;
}

const realDeps: ClusterDeps = {
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  listen: (event, handler) => IpcBridge.listen(event, (e) => handler(e.payload)),
  settings: () => settingsStore,
  setCluster: (fields) => settingsStore.setCluster(fields),
};

function isStatus(v: unknown): v is ClusterStatus {
  return !!v && typeof v === 'object' && typeof (v as ClusterStatus).connected === 'boolean' && typeof (v as ClusterStatus).text === 'string';
}

export class ClusterStore {
  status = $state<ClusterStatus>({ connected: false, text: 'Cluster off' });
  following = false;
  lastKey = '';

  #deps: ClusterDeps;

  constructor(deps: Partial<ClusterDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  /** Takes the current status and follows it; once per window (again only after a failed registration). */
  follow(): void {
    if (this.following) return;
    this.following = true;
    this.#deps.invoke('cluster_status').then(
      (s) => {
        if (isStatus(s)) this.status = s;
      },
      () => {},
    );
    this.#deps
      .listen('cluster:status', (payload) => {
        if (isStatus(payload)) this.status = payload;
      })
      .catch(() => (this.following = false));
  }

  /**
   * Main window, on every change of the cluster settings or the own call: connects, reconnects or
   * disconnects when the connection's settings changed. Waits for the password from the credential
   * store, so that a cluster that asks for one never gets a login without it.
   */
  apply(): void {
    const s = this.#deps.settings();
    const c = s.cluster;
    if (c.enabled && !s.clusterPasswordKnown) return;
    const key = c.enabled ? `${c.host}|${c.port}|${s.clusterLogin}|${c.password}` : '';
    if (key === this.lastKey) return;
    const wasRequested = this.lastKey !== '';
    this.lastKey = key;
    const work =
      key === ''
        ? wasRequested
          ? this.#deps.invoke('cluster_disconnect')
          : null
        : this.#deps.invoke('cluster_connect', { host: c.host, port: c.port, call: s.clusterLogin, password: c.password });
    work?.catch((why) => console.error('cluster', why));
  }

  setEnabled(on: boolean): void {
    this.#deps.setCluster({ enabled: Boolean(on) });
  }

  /** Sends one command; null when it went out, else the error's text. */
  async send(text: string): Promise<string | null> {
    try {
      await this.#deps.invoke('cluster_send', { text });
      return null;
    } catch (why) {
      return String(why);
    }
  }

  /** Sends the button's commands in order; stops at the first failure and gives its text. */
  async runMacro(button: ClusterButton): Promise<string | null> {
    for (const command of commandsOf(button.command)) {
      const failed = await this.send(command);
      if (failed !== null) return failed;
    }
    return null;
  }
}

export const clusterStore = new ClusterStore();

/** The cluster status in the interface language (English texts pass unchanged). */
export function clusterStatusText(text: string): string {
  return clusterStatusTextIn(text, pickText);
}

/** Whether the band map and the radio show this spot (segment of the band, spotter's continent). */
export function acceptClusterSpot(spot: SpotLike): boolean {
  return acceptsClusterSpot(spot, {
    segment: (band) => settingsStore.skimSegHz(band, 100),
    continents: settingsStore.cluster.continents,
    continentOf: (call) => countryFileStore.lookup(call)?.cont ?? null,
    countryLoaded: countryFileStore.db !== null,
  });
}
