// The rules of the signal-spot store: the sure calls the multi-decoder reports, placed by their
// audio frequency, merged within 100 Hz, withdrawn by retracts and forgotten after 90 s.

import { MERGE_WINDOW_HZ, isOwnCall, mergeSearch } from './calls';
import { isFiniteNumber } from '../settings/normalise';

/** A station the multi-decoder hears ("signal:spot"). */
export interface SignalSpot {
  audio_hz: number;
  mark_hz: number;
  space_hz: number;
  call: string;
  heard_as: string;
  sure: boolean;
  timestamp_ms: number;
}

/** A call the multi-decoder withdraws ("signal:retract"). */
export interface SignalRetract {
  audio_hz: number;
  call: string;
}

export const SPOT_GRID_HZ = 50;
export const SPOT_LIFETIME_MS = 90_000;
export const SPOT_PRUNE_MS = 5_000;
/** Far more than the 32 decoder slots can report within a lifetime; beyond it the oldest go. */
export const SPOT_MAX = 1000;

/** A "signal:spot" payload, or null when it is not one. */
export function asSignalSpot(p: unknown): SignalSpot | null {
  if (!p || typeof p !== 'object') return null;
  const o = p as Record<string, unknown>;
  if (!isFiniteNumber(o.audio_hz) || typeof o.call !== 'string' || o.call.trim() === '') return null;
  return {
    audio_hz: o.audio_hz,
    mark_hz: isFiniteNumber(o.mark_hz) ? o.mark_hz : o.audio_hz,
    space_hz: isFiniteNumber(o.space_hz) ? o.space_hz : 0,
    call: o.call.trim().toUpperCase(),
    heard_as: typeof o.heard_as === 'string' ? o.heard_as : '',
    sure: o.sure !== false,
    timestamp_ms: isFiniteNumber(o.timestamp_ms) ? o.timestamp_ms : 0,
  };
}

/** A "signal:retract" payload, or null. */
export function asSignalRetract(p: unknown): SignalRetract | null {
  if (!p || typeof p !== 'object') return null;
  const o = p as Record<string, unknown>;
  if (!isFiniteNumber(o.audio_hz) || typeof o.call !== 'string' || o.call.trim() === '') return null;
  return { audio_hz: o.audio_hz, call: o.call.trim().toUpperCase() };
}

/** The nearest multiple of 50 Hz, halves upward. */
export const gridOf = (hz: number) => Math.floor(hz / SPOT_GRID_HZ + 0.5) * SPOT_GRID_HZ;

/** The list after a new spot; the same list when the spot changes nothing. */
export function addSpot(spots: readonly SignalSpot[], spot: SignalSpot, own: readonly string[]): readonly SignalSpot[] {
  if (!spot.sure || isOwnCall(spot.call, own)) return spots;
  const plan = mergeSearch(spots, spot.call, spot.audio_hz, (s) => s.audio_hz, (s) => s.call);
  if (plan.refresh >= 0) {
    const next = [...spots];
    next[plan.refresh] = { ...next[plan.refresh], timestamp_ms: spot.timestamp_ms };
    return next;
  }
  const gone = new Set(plan.remove);
  const next = spots.filter((_, i) => !gone.has(i));
  const grid = gridOf(spot.audio_hz);
  const same = next.findIndex((s) => s.call === spot.call && gridOf(s.audio_hz) === grid);
  if (same >= 0) next[same] = spot;
  else next.push(spot);
  if (next.length > SPOT_MAX) next.splice(0, next.length - SPOT_MAX);
  return next;
}

/** Without the spots of the retracted call within 100 Hz. */
export function retractSpot(spots: readonly SignalSpot[], r: SignalRetract): readonly SignalSpot[] {
  const next = spots.filter((s) => !(s.call === r.call && Math.abs(s.audio_hz - r.audio_hz) <= MERGE_WINDOW_HZ));
  return next.length === spots.length ? spots : next;
}

/** Without the spots 90 s old or older. */
export function pruneSpots(spots: readonly SignalSpot[], now: number): readonly SignalSpot[] {
  const next = spots.filter((s) => now - s.timestamp_ms < SPOT_LIFETIME_MS);
  return next.length === spots.length ? spots : next;
}
