// Stand-in for the skimmer store until the skimmer's front end lands: the skimmer is off. The main
// window reads `on` and `state` (band-map state, picks); the real store replaces this file and keeps
// these members.

export interface SkimmerState {
  width: number;
  loHz: number;
  hiHz: number;
}

export class SkimmerStore {
  on = $state(false);
  state = $state<SkimmerState | null>(null);
  async stop(): Promise<void> {}
  watchBand(_rig: unknown): void {}
}

export const skimmerStore = new SkimmerStore();
