// A fault in the page must never leave the transmitter keyed. In the main window, the one window
// that transmits, every error nothing else handled (a view that failed, an exception thrown in an
// event handler or a timer, a promise rejected with nobody waiting) stops AUTO CQ and aborts the
// transmission, and the F-key panel says why.

import { both, type Said } from './said';
import { italianBackendText } from '../i18n/backendTexts';
import { errorText } from '../errorText';

export interface TransmitControl {
  onAir: boolean;
  autoCqRunning: boolean;
  lastError: Said | null;
  abort: () => Promise<void>;
}

/** With nothing on the air, a burst of the same fault sends at most one abort a second. */
const IDLE_ABORT_GAP_MS = 1000;

let control: TransmitControl | null = null;
let lastIdleAbort = -Infinity;
let now: () => number = () => performance.now();

/** Stops AUTO CQ and aborts the transmission after an unhandled error; nothing outside the main window. */
export function transmitFault(why: unknown): void {
  const tx = control;
  if (!tx) return;
  const busy = tx.onAir || tx.autoCqRunning;
  if (!busy) {
    if (now() - lastIdleAbort < IDLE_ABORT_GAP_MS) return;
    lastIdleAbort = now();
  }
  console.error('transmit stopped after an error', why);
  void tx.abort().then(() => {
    if (busy) tx.lastError = both(`Trasmissione fermata: errore nella pagina — ${italianBackendText(errorText(why))}`, `Transmission stopped: an error in the page — ${errorText(why)}`);
  });
}

// Chrome reports a resize observer that could not deliver everything in one frame as an error
// event; it is a notice, not a fault.
const isNotice = (e: ErrorEvent) => e.error == null && /^ResizeObserver loop/.test(e.message ?? '');

/**
 * Arms the guard for this window (the main window calls it at its start); returns the disarm.
 * `clock` replaces the time source in tests.
 */
export function guardTransmit(target: Window, tx: TransmitControl, clock?: () => number): () => void {
  control = tx;
  if (clock) now = clock;
  const onError = (e: ErrorEvent) => {
    if (!isNotice(e)) transmitFault(e.error ?? e.message);
  };
  const onRejection = (e: PromiseRejectionEvent) => transmitFault(e.reason);
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
    if (control === tx) control = null;
    lastIdleAbort = -Infinity;
    now = () => performance.now();
  };
}
