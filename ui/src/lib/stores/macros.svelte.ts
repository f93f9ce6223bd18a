// Stand-in for the macro store until the transmit side's front end lands. The frame calls `load`
// and `startMacroSync` at every window's start and reads `onAir` for the live status; the real
// store replaces this file and keeps these members.

export class MacroStore {
  /** True while a macro or a live transmission is being sent. */
  onAir = $state(false);
  load(): void {}
  startMacroSync(): void {}
}

export const macroStore = new MacroStore();
