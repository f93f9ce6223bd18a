// Stand-in for the signal-spot store until the band map's front end lands. The main window starts
// it; the waterfall shows its spots in split mode, clears them when the radio moves far, and shows
// the number of signals being copied. The real store replaces this file and keeps these members.

/** A station the multi-decoder hears ("signal:spot"). */
export interface SignalSpot {
  audio_hz: number;
  mark_hz: number;
  space_hz: number;
  call: string;
  heard_as: string;
  sure: boolean;
  timestamp_ms: number;
}

export class SignalSpotStore {
  spots = $state<SignalSpot[]>([]);
  /** Signals the multi-decoder is copying (the last "multi:slots"). */
  slotsActive = $state(0);
  init(): void {}
  clear(): void {
    this.spots = [];
  }
}

export const signalSpotStore = new SignalSpotStore();
