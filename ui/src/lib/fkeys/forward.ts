// F-keys and Escape pressed in the band map, log, cluster or settings window: only the main window
// transmits, so each press goes to its F-key panel as the event "zuv:fkey", addressed to it alone.
// Keys the back end captures (F-keys also in the background) never reach a page, so a press comes
// either from there or from here, never from both.

import { emitWindowEvent } from '../ipc/bridge';
import { ZUV_EVENTS } from '../ipc/windowEvents';
import { forwardedKey, type ForwardedKey } from './keys';

export type SendKey = (key: ForwardedKey) => Promise<void>;

const toMain: SendKey = (key) => emitWindowEvent(ZUV_EVENTS.fkey, key, 'main');

/** Hands this window's F-keys and Escape to the main window; returns the function that stops it. */
export function forwardFkeys(target: Window, ctrlFkeys: () => boolean, send: SendKey = toMain): () => void {
  const onKey = (e: KeyboardEvent) => {
    const f = forwardedKey(e, ctrlFkeys());
    if (!f) return;
    if (f.consume) e.preventDefault();
    if (f.send) send(f.send).catch((why) => console.error('F-key to the main window', why));
  };
  // Captured before any element of the page sees the key: an editor that takes Escape for itself
  // must not keep it from the transmitter.
  target.addEventListener('keydown', onKey, true);
  return () => target.removeEventListener('keydown', onKey, true);
}
