// Stand-in for the signal-spot store until the band map's front end lands. The main window starts
// it; the real store replaces this file and keeps these members.

export class SignalSpotStore {
  init(): void {}
}

export const signalSpotStore = new SignalSpotStore();
