// Stand-in for the update model until the updater's front end lands. The main window runs the
// start-up check through it; the real store replaces this file and keeps these members.

export class UpdateStore {
  checkAtStart(): void {}
}

export const updateStore = new UpdateStore();
