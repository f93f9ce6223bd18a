// The band skimmer as the main window runs it: the SKIMMER buttons start it on the settings'
// segment of the radio's band (tuning the radio into the segment when it is outside), a band
// change restarts it on the new band 1.5 s after the last change, and its decoder count follows
// "skimmer:slots". When the back end took the segment but could not reach the radio, the page
// stops the back end's skimmer too: the back end keeps such a segment (it arms it for the next
// connection), and a page showing "off" must never leave a skimmer running behind it. A segment
// the back end refuses outright changes nothing there, so a running skimmer keeps running.

import { IpcBridge, setFreq, type UnlistenFn } from '../ipc/bridge';
import type { TciRigState } from '../ipc/types';
import { bandOf } from '../freq/rigFrequencyModel';
import { errorText } from '../errorText';
import { pickText } from './language.svelte';
import { settingsStore } from './settings.svelte';
import { rxFilter } from './radio.svelte';

export const SKIM_WIDTHS = [20, 50, 100] as const;
export const BAND_CHANGE_MS = 1500;
export const MESSAGE_MS = 6000;

export interface SkimmerState {
  width: number;
  loHz: number;
  hiHz: number;
}

/** The radio state; only its frequency is read here, the rest goes to the filter controller. */
type Rig = Pick<TciRigState, 'freq'> & Partial<TciRigState>;

export interface SkimmerDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<UnlistenFn>;
  setFreq: (hz: number, center: boolean) => Promise<void>;
  segment: (band: string, width: number) => [number, number] | null;
  splitMode: () => boolean;
  simplex: (width: number, rig: Rig) => Promise<void>;
  pick: (it: string, en: string) => string;
}

const realDeps: SkimmerDeps = {
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  listen: (event, handler) => IpcBridge.listen(event, handler),
  setFreq: (hz, center) => setFreq(hz, center),
  segment: (band, width) => settingsStore.skimSegHz(band, width),
  splitMode: () => rxFilter.splitMode,
  simplex: (width, rig) => rxFilter.simplex(width, { ...rig, mode: rig.mode ?? '', filter_lo: rig.filter_lo ?? null, filter_hi: rig.filter_hi ?? null }),
  pick: pickText,
};

/** The middle of a segment on a multiple of 100 Hz. */
export const segmentMiddle = (lo: number, hi: number) => Math.round((lo + hi) / 2 / 100) * 100;

/** The back end's answer to a segment it does not take: nothing stored, nothing sent. */
export const SEGMENT_REFUSED = 'skimmer: segment not valid';

export class SkimmerStore {
  /** 0 when off, else the running width (kHz). */
  width = $state(0);
  /** The running segment in Hz. */
  seg = $state<[number, number] | null>(null);
  /** Decoders the skimmer runs (the last "skimmer:slots"). */
  slots = $state(0);
  error = $state<string | null>(null);
  /** The band the skimmer runs on. */
  band = $state('');

  #deps: SkimmerDeps;
  #listening = false;
  #bandTimer: ReturnType<typeof setTimeout> | null = null;
  #messageTimer: ReturnType<typeof setTimeout> | null = null;
  /** Raised by every start and stop; a start that finds it changed has been overtaken. */
  #generation = 0;

  constructor(deps: Partial<SkimmerDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  get on(): boolean {
    return this.width !== 0;
  }

  get state(): SkimmerState | null {
    return this.width !== 0 && this.seg ? { width: this.width, loHz: this.seg[0], hiHz: this.seg[1] } : null;
  }

  #show(message: string): void {
    this.error = message;
    if (this.#messageTimer !== null) clearTimeout(this.#messageTimer);
    this.#messageTimer = setTimeout(() => {
      this.#messageTimer = null;
      if (this.error === message) this.error = null;
    }, MESSAGE_MS);
  }

  #listen(): void {
    if (this.#listening) return;
    this.#listening = true;
    this.#deps
      .listen('skimmer:slots', (e) => {
        const n = e.payload;
        if (typeof n === 'number' && Number.isFinite(n) && n >= 0) this.slots = Math.round(n);
      })
      .catch(() => {
        this.#listening = false;
      });
  }

  #cancelBandChange(): void {
    if (this.#bandTimer !== null) clearTimeout(this.#bandTimer);
    this.#bandTimer = null;
  }

  async start(width: number, rig: Rig): Promise<void> {
    this.#listen();
    const band = bandOf(rig.freq);
    const seg = this.#deps.segment(band, width);
    if (!seg) {
      this.#show(this.#deps.pick(`nessun segmento ${width}K per ${band} (Impostazioni -> Skimmer)`, `no ${width}K segment for ${band} (Settings -> Skimmer)`));
      return;
    }
    const generation = ++this.#generation;
    const [lo, hi] = seg;
    try {
      if (this.#deps.splitMode()) await this.#deps.simplex(300, rig);
      if (rig.freq < lo || rig.freq > hi) await this.#deps.setFreq(segmentMiddle(lo, hi), false);
    } catch (why) {
      if (generation === this.#generation) this.#show(`skimmer: ${errorText(why)}`);
      return;
    }
    // A stop (or another start) meanwhile has the last word: this start goes no further.
    if (generation !== this.#generation) return;
    try {
      await this.#deps.invoke('skimmer_start', { loHz: lo, hiHz: hi });
    } catch (why) {
      if (generation !== this.#generation) return;
      const text = errorText(why);
      this.#show(`skimmer: ${text}`);
      if (text !== SEGMENT_REFUSED) await this.#halt();
      return;
    }
    if (generation !== this.#generation) return;
    this.width = width;
    this.seg = [lo, hi];
    this.band = band;
    this.error = null;
  }

  /** Off here, and off in the back end. */
  async #halt(): Promise<void> {
    this.#generation++;
    this.#cancelBandChange();
    this.width = 0;
    this.seg = null;
    this.slots = 0;
    try {
      await this.#deps.invoke('skimmer_stop');
    } catch (why) {
      console.error('skimmer_stop', why);
    }
  }

  stop(): Promise<void> {
    return this.#halt();
  }

  toggle(width: number, rig: Rig): Promise<void> {
    return this.on && this.width === width ? this.stop() : this.start(width, rig);
  }

  /** Called on every change of the radio state: a new band restarts the skimmer there 1.5 s later. */
  watchBand(rig: Rig): void {
    if (!this.on) return;
    const band = bandOf(rig.freq);
    if (band === '—' || band === this.band) return;
    this.band = band;
    this.#cancelBandChange();
    const seen = { ...rig };
    this.#bandTimer = setTimeout(() => {
      this.#bandTimer = null;
      if (!this.on) return;
      const width = this.width;
      if (!this.#deps.segment(band, width)) {
        void this.stop();
        this.#show(this.#deps.pick(`skimmer spento: nessun segmento ${width}K per ${band}`, `skimmer off: no ${width}K segment for ${band}`));
        return;
      }
      void this.start(width, seen);
    }, BAND_CHANGE_MS);
  }
}

export const skimmerStore = new SkimmerStore();
