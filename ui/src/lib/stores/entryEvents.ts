// The call and band being worked in the main window's entry form, told to the other windows
// ("zuv:entry"). A window that starts following asks once ("zuv:entry-ask") and the main window
// answers with the last payload, so a window opened later shows the current call at once.

import { IpcBridge } from '../ipc/bridge';
import { ZUV_EVENTS, type EntryPayload } from '../ipc/windowEvents';

export interface EntryEventDeps {
  emit: (event: string, payload: unknown) => Promise<void>;
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<() => void>;
}

const realDeps: EntryEventDeps = {
  emit: (event, payload) => IpcBridge.emit(event, payload),
  listen: (event, handler) => IpcBridge.listen(event, handler),
};

export class EntryPublisher {
  #last: EntryPayload | null = null;
  #answering: Promise<unknown> | null = null;
  #deps: EntryEventDeps;

  constructor(deps: Partial<EntryEventDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  /** Emits {call, band} when it differs from the last one; the first call also starts answering asks. */
  publish(call: string, band: string): void {
    if (!this.#answering) {
      this.#answering = this.#deps
        .listen(ZUV_EVENTS.entryAsk, () => {
          if (this.#last) this.#deps.emit(ZUV_EVENTS.entry, this.#last).catch(() => {});
        })
        .catch(() => (this.#answering = null));
    }
    if (this.#last && this.#last.call === call && this.#last.band === band) return;
    this.#last = { call, band };
    this.#deps.emit(ZUV_EVENTS.entry, this.#last).catch(() => {});
  }
}

export const entryPublisher = new EntryPublisher();

/** Follows the entry form's call and band; the current ones arrive at once. Returns the means to stop. */
export function followEntry(handler: (entry: EntryPayload) => void, deps: EntryEventDeps = realDeps): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  deps
    .listen(ZUV_EVENTS.entry, (e) => {
      const p = e.payload as Partial<EntryPayload> | null;
      if (p && typeof p.call === 'string' && typeof p.band === 'string') handler({ call: p.call, band: p.band });
    })
    .then(
      (un) => {
        if (stopped) return un();
        stop = un;
        deps.emit(ZUV_EVENTS.entryAsk, null).catch(() => {});
      },
      () => {},
    );
  return () => {
    stopped = true;
    stop?.();
  };
}
