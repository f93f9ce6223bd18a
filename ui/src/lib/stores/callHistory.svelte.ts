// Stand-in for the call-history store until the call reference data's front end lands. The
// settings body calls `init` whenever it shows the Contest section and loads the files chosen for
// the contests; the real store replaces this file and keeps these members.

export class CallHistoryStore {
  init(): void {}
  async load(_file: string): Promise<{ count: number } | null> {
    return null;
  }
}

export const callHistoryStore = new CallHistoryStore();
