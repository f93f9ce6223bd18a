// The AFC's decisions: every 250 ms the receive mark follows the station found within ±40 Hz, and
// after each transmission it snaps back to the transmit mark.

import type { ToneEstimate } from '../rtty/toneEstimator';

export const AFC_PERIOD_MS = 250;
export const AFC_WINDOW_HZ = 40;
/** Corrections of 2 Hz or less are left alone. */
const MIN_CORRECTION_HZ = 2;

export interface AfcTones {
  markHz: number;
  txMarkHz: number;
  spaceHz: number;
}

export type AfcMove = { kind: 'mark' | 'rxMark'; hz: number } | null;

/** Where the AFC searches: around the receive mark in split mode, else around the transmit mark. */
export const afcReference = (t: AfcTones, splitMode: boolean) => (splitMode ? t.markHz : t.txMarkHz);

/** The move one AFC tick makes from the estimator's answer. */
export function afcMove(t: AfcTones, found: ToneEstimate | null, ptt: boolean, net: boolean): AfcMove {
  if (ptt || !found) return null;
  const m = Math.round(found.markHz);
  if (!(Math.abs(m - t.markHz) > MIN_CORRECTION_HZ)) return null;
  return { kind: net ? 'mark' : 'rxMark', hz: m };
}

/** After a transmission (ptt true → false) the receive mark goes back onto the transmit mark. */
export function snapBackAfterTx(t: AfcTones, wasPtt: boolean, ptt: boolean, afc: boolean, net: boolean, splitMode: boolean): number | null {
  if (!(wasPtt && !ptt && afc && !net && !splitMode)) return null;
  return t.markHz !== t.txMarkHz ? t.txMarkHz : null;
}
