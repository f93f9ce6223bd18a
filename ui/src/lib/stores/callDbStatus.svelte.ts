// Stand-in for the call-database status store until the call reference data's front end lands. The
// main and settings windows call `init`; the real store replaces this file and keeps these members.

export class CallDbStatusStore {
  init(): void {}
}

export const callDbStatusStore = new CallDbStatusStore();
