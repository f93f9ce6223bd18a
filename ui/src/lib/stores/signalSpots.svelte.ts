// The stations the multi-decoder hears, in the main window: the sure calls of "signal:spot" at their
// audio frequency, withdrawn by "signal:retract" and forgotten 90 s after they were last heard,
// and the number of signals being copied ("multi:slots"). The waterfall shows them.

import { IpcBridge, type UnlistenFn } from '../ipc/bridge';
import {
  SPOT_PRUNE_MS,
  addSpot,
  asSignalRetract,
  asSignalSpot,
  pruneSpots,
  retractSpot,
  type SignalRetract,
  type SignalSpot,
} from '../bandmap/signalSpotRules';
import { settingsStore } from './settings.svelte';

export type { SignalSpot, SignalRetract };

export interface SignalSpotDeps {
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<UnlistenFn>;
  own: () => readonly string[];
  now: () => number;
}

const realDeps: SignalSpotDeps = {
  listen: (event, handler) => IpcBridge.listen(event, handler),
  own: () => settingsStore.ownCalls,
  now: () => Date.now(),
};

export class SignalSpotStore {
  spots = $state.raw<readonly SignalSpot[]>([]);
  /** Signals the multi-decoder is copying (the last "multi:slots"). */
  slotsActive = $state(0);

  #deps: SignalSpotDeps;
  #stops: UnlistenFn[] = [];
  #timer: ReturnType<typeof setInterval> | null = null;
  #started = false;

  constructor(deps: Partial<SignalSpotDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  init(): void {
    if (this.#started) return;
    this.#started = true;
    const on = (event: string, handler: (payload: unknown) => void) =>
      this.#deps.listen(event, (e) => handler(e.payload)).then(
        (stop) => (this.#started ? this.#stops.push(stop) : stop()),
        (why) => console.error(event, why),
      );
    void on('signal:spot', (p) => {
      const spot = asSignalSpot(p);
      if (spot) this.add(spot);
    });
    void on('signal:retract', (p) => {
      const r = asSignalRetract(p);
      if (r) this.retract(r);
    });
    void on('multi:slots', (p) => {
      if (typeof p === 'number' && Number.isFinite(p) && p >= 0) this.slotsActive = Math.round(p);
    });
    this.#timer = setInterval(() => this.prune(), SPOT_PRUNE_MS);
  }

  destroy(): void {
    this.#started = false;
    for (const stop of this.#stops.splice(0)) stop();
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
  }

  add(spot: SignalSpot): void {
    this.spots = addSpot(this.spots, spot, this.#deps.own());
  }
  retract(r: SignalRetract): void {
    this.spots = retractSpot(this.spots, { audio_hz: r.audio_hz, call: r.call.toUpperCase() });
  }
  prune(): void {
    this.spots = pruneSpots(this.spots, this.#deps.now());
  }
  clear(): void {
    this.spots = [];
  }
}

export const signalSpotStore = new SignalSpotStore();
