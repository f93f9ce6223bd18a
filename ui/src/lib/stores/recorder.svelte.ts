// The recorder as a window sees it: the last status from the back end, the length and I/Q choice
// of the next recording and the last failure. The main window's instance starts and stops the
// recordings; the settings window's serves only its folder picker.

import { onRecState, recOpenFolder, recStart, recStatus, recStop, type RecStartArgs } from '../ipc/bridge';
import type { RecorderStatus } from '../ipc/types';
import { recordingContent, secondsLeft, type RecRig } from '../recorder/recording';
import { openDialog } from '../shell/shell';
import { errorText } from '../errorText';
import { rxFilter } from './radio.svelte';
import { settingsStore } from './settings.svelte';
import { toneStore } from './tones.svelte';
import { pickText } from './language.svelte';

export interface RecorderDeps {
  start: (a: RecStartArgs) => Promise<RecorderStatus>;
  stop: () => Promise<RecorderStatus | null>;
  status: () => Promise<RecorderStatus | null>;
  openFolder: (folder: string | null, last: string | null) => Promise<void>;
  onState: (handler: (s: RecorderStatus) => void) => Promise<unknown>;
  pickFolder: (title: string) => Promise<unknown>;
  /** The receive filter, the tones and the settings a recording describes. */
  filter: () => { width: number; splitMode: boolean };
  tones: () => { markHz: number; spaceHz: number; shiftHz: number; baud: number; reverse: boolean };
  settings: () => { recFolder: string; squelch: number; rxMode: string; setRecFolder: (f: string) => void };
}

const realDeps: RecorderDeps = {
  start: recStart,
  stop: recStop,
  status: recStatus,
  openFolder: recOpenFolder,
  onState: onRecState,
  pickFolder: (title) => openDialog({ title, directory: true, multiple: false }),
  filter: () => rxFilter,
  tones: () => toneStore,
  settings: () => settingsStore,
};

const isStatus = (v: unknown): v is RecorderStatus =>
  !!v && typeof v === 'object' && typeof (v as RecorderStatus).active === 'boolean';

export class RecorderStore {
  state = $state<RecorderStatus | null>(null);
  minutes = $state(3);
  iq = $state(false);
  error = $state('');

  #deps: RecorderDeps;
  #listening = false;
  #events = 0;

  constructor(deps: Partial<RecorderDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  get active(): boolean {
    return this.state?.active === true;
  }
  get left(): number {
    return secondsLeft(this.state);
  }

  /**
   * Follows "rec:state" (once per window) and asks the back end for a recording that is already
   * running, so a reloaded page can still stop it.
   */
  init(): void {
    if (this.#listening) return;
    this.#listening = true;
    this.#deps
      .onState((s) => {
        this.#events++;
        this.state = s;
      })
      .catch((why) => console.error('rec:state listen failed', why));
    void this.#learnRunning();
  }

  /** Takes the back end's running recording unless an event has told more meanwhile. */
  async #learnRunning(): Promise<boolean> {
    const seen = this.#events;
    try {
      const running = await this.#deps.status();
      if (isStatus(running) && running.active && this.#events === seen) {
        this.state = running;
        return true;
      }
    } catch (why) {
      console.error('rec_status failed', why);
    }
    return false;
  }

  /** Starts a recording described by the radio state, or stops the running one. */
  async toggle(rig: RecRig): Promise<void> {
    this.error = '';
    try {
      if (this.active) {
        const stopped = await this.#deps.stop();
        if (stopped) this.state = stopped;
        return;
      }
      this.init();
      const filter = this.#deps.filter();
      const tones = this.#deps.tones();
      const settings = this.#deps.settings();
      const content = recordingContent({
        rig,
        width: filter.width,
        splitMode: filter.splitMode,
        markHz: tones.markHz,
        spaceHz: tones.spaceHz,
        shiftHz: tones.shiftHz,
        baud: tones.baud,
        reverse: tones.reverse,
        squelch: settings.squelch,
        rxMode: settings.rxMode,
      });
      this.state = await this.#deps.start({
        folder: settings.recFolder || null,
        ...content,
        seconds: this.minutes * 60,
        iq: this.iq,
      });
    } catch (why) {
      this.error = errorText(why);
      // The back end records while this page thought otherwise (a reload): take its recording,
      // so the button offers to stop it.
      if (this.error === 'already recording') await this.#learnRunning();
    }
  }

  async openFolder(): Promise<void> {
    try {
      await this.#deps.openFolder(this.#deps.settings().recFolder || null, this.state?.dir ?? null);
    } catch (why) {
      this.error = errorText(why);
    }
  }

  async chooseFolder(): Promise<void> {
    let chosen: unknown;
    try {
      chosen = await this.#deps.pickFolder(pickText('Cartella delle registrazioni REC', 'Folder for REC recordings'));
    } catch (why) {
      console.error('folder picker failed', why);
      return;
    }
    if (typeof chosen === 'string' && chosen.trim()) this.#deps.settings().setRecFolder(chosen);
  }
}

export const recorderStore = new RecorderStore();
