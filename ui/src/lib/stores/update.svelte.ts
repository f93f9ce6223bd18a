// The update model of one page: the version check, the offered release, the download with its
// progress and the installation, and whether this page's update dialog is open. The main window's
// model checks once at start-up; a check asked for in the settings window runs and shows there.

import { onUpdateProgress, updateCheck, updateDownload, updateInstall, whatsNewOpen } from '../ipc/bridge';
import type { UpdateInfo, UpdateProgress } from '../ipc/types';
import { errorText } from '../errorText';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'uptodate' | 'error' | 'downloading' | 'installing';

export interface UpdateDeps {
  check: () => Promise<UpdateInfo | null>;
  download: (info: UpdateInfo) => Promise<string>;
  install: (path: string) => Promise<void>;
  whatsNew: () => Promise<void>;
  onProgress: (handler: (p: UpdateProgress) => void) => Promise<() => void>;
}

const realDeps: UpdateDeps = {
  check: updateCheck,
  download: updateDownload,
  install: updateInstall,
  whatsNew: whatsNewOpen,
  onProgress: onUpdateProgress,
};

export class UpdateStore {
  phase = $state<UpdatePhase>('idle');
  info = $state<UpdateInfo | null>(null);
  done = $state(0);
  total = $state(0);
  error = $state<string | null>(null);
  open = $state(false);
  manual = $state(false);
  checkedAtStart = $state(false);
  /** Why the release notes could not be opened; shown beside "What's new" until the next try. */
  whatsNewError = $state<string | null>(null);

  #deps: UpdateDeps;

  constructor(deps: Partial<UpdateDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  async check(manual = true): Promise<void> {
    this.manual = manual;
    this.phase = 'checking';
    this.error = null;
    try {
      const info = await this.#deps.check();
      if (info) {
        this.info = info;
        this.phase = 'available';
        this.open = true;
      } else {
        this.phase = 'uptodate';
        if (manual) this.open = true;
      }
    } catch (why) {
      this.error = errorText(why);
      this.phase = 'error';
      if (manual) this.open = true;
    }
  }

  checkAtStart(): void {
    if (this.checkedAtStart) return;
    this.checkedAtStart = true;
    void this.check(false);
  }

  async downloadAndInstall(): Promise<void> {
    const info = this.info;
    if (!info) return;
    this.phase = 'downloading';
    this.done = 0;
    this.total = info.size;
    this.error = null;
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await this.#deps.onProgress((p) => {
        if (this.phase !== 'downloading') return;
        this.done = p.done;
        if (p.total !== 0) this.total = p.total;
      });
      const path = await this.#deps.download(info);
      this.phase = 'installing';
      await this.#deps.install(path);
    } catch (why) {
      this.error = errorText(why);
      this.phase = 'error';
    } finally {
      unlisten?.();
    }
  }

  later(): void {
    this.open = false;
    if (this.phase !== 'downloading' && this.phase !== 'installing') this.phase = 'idle';
  }

  async whatsNew(): Promise<void> {
    this.whatsNewError = null;
    try {
      await this.#deps.whatsNew();
    } catch (why) {
      this.error = errorText(why);
      this.whatsNewError = this.error;
    }
  }
}

export const updateStore = new UpdateStore();
