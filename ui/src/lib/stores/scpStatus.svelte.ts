// Stand-in for the status store of the Super Check Partial list until the call reference data's
// front end lands. The main window calls `init`, the settings window `watch`; the real store
// replaces this file and keeps these members.

export class ScpStatusStore {
  init(): void {}
  watch(): void {}
}

export const scpStatusStore = new ScpStatusStore();
