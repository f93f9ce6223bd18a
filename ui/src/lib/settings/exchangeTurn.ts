// What a change of the active contest does to the exchange <EXCH> sends. In a contest where every
// station sends a zone a number is that zone, sent as typed; elsewhere a number without FIX is a
// serial raised at every logged QSO. Switching between the two turns the same stored text from one
// into the other, which the operator must be told where he switches.

import { exchIsSerial } from './derived';
import { stepSerial } from './normalise';

export type ExchangeTurn =
  /** The exchange now counts up: `exch` goes out next, then `next`. */
  | { kind: 'serial'; exch: string; next: string }
  /** The exchange is now sent as typed at every QSO, never raised. */
  | { kind: 'fixed'; exch: string };

/** How the exchange changes its nature when the active contest goes from `from` to `to`; null when it does not. */
export function exchangeTurn(exch: string, exchFix: boolean, from: string, to: string): ExchangeTurn | null {
  const was = exchIsSerial(exch, exchFix, from);
  const now = exchIsSerial(exch, exchFix, to);
  if (was === now) return null;
  const text = exch.trim();
  return now ? { kind: 'serial', exch: text, next: stepSerial(text, 1) } : { kind: 'fixed', exch: text };
}
