// The main window's DX-cluster spots on the radio's panadapter: spots that pass the radio-spot filter
// are kept by call for the cluster's keep time, and those on the radio's band are placed every 2 s
// (nothing while the band map is open: it places its own stations then).

import { bandOf } from '../freq/rigFrequencyModel';
import { acceptsClusterSpot } from '../cluster/acceptSpot';
import type { ClusterSpot } from '../stores/storeTypes';
import { SPOT_COLOR_DUPE, SPOT_COLOR_NEW, type RadioSpotSync, type RadioStation } from './radioSpotSync';

export const FEED_TICK_MS = 2000;
/** More distinct calls than any band holds; beyond it the oldest spots go first. */
export const FEED_MAX_CALLS = 5000;

export interface FeedDeps {
  sync: Pick<RadioSpotSync, 'sync' | 'clear'>;
  /** The 100 kHz skimmer segment of a band in hertz, or null. */
  segment: (band: string) => [number, number] | null;
  /** Continents the spotter must be on; empty: all. */
  continents: () => readonly string[];
  keepMin: () => number;
  /** The spotter's continent, or null when the country file is not loaded (the test is skipped then). */
  countryLoaded: () => boolean;
  continentOf: (call: string) => string | null;
  isDupe: (call: string, band: string) => boolean;
  now: () => number;
}

interface Held {
  spot: ClusterSpot;
  at: number;
}

/** Takes a "cluster:spot" payload apart; anything malformed is no spot. */
export function asClusterSpot(payload: unknown): ClusterSpot | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.call !== 'string' || p.call.trim() === '') return null;
  if (typeof p.freq_hz !== 'number' || !Number.isFinite(p.freq_hz) || p.freq_hz <= 0) return null;
  return { ...p, call: p.call, freq_hz: p.freq_hz, spotter: typeof p.spotter === 'string' ? p.spotter : '' };
}

export class ClusterSpotFeed {
  readonly held = new Map<string, Held>();

  constructor(private readonly deps: FeedDeps) {}

  /** The radio-spot filter: the cluster's spot filter (segment of the band, spotter's continent). */
  accepts(spot: ClusterSpot): boolean {
    return acceptsClusterSpot(spot, {
      segment: this.deps.segment,
      continents: this.deps.continents(),
      continentOf: this.deps.continentOf,
      countryLoaded: this.deps.countryLoaded(),
    });
  }

  add(payload: unknown): void {
    const spot = asClusterSpot(payload);
    if (!spot || !this.accepts(spot)) return;
    const call = spot.call.trim().toUpperCase();
    this.held.delete(call);
    this.held.set(call, { spot, at: this.deps.now() });
    if (this.held.size > FEED_MAX_CALLS) this.held.delete(this.held.keys().next().value!);
  }

  /** One 2-second step: place the held spots of the radio's band, or none. */
  tick(bandmapOpen: boolean, rigFreq: number): void {
    if (bandmapOpen || !rigFreq) return this.deps.sync.clear();
    const oldest = this.deps.now() - this.deps.keepMin() * 60_000;
    for (const [call, h] of this.held) if (h.at < oldest) this.held.delete(call);
    const band = bandOf(rigFreq);
    const stations: RadioStation[] = [];
    for (const [call, h] of this.held) {
      if (bandOf(h.spot.freq_hz) !== band) continue;
      stations.push({
        call,
        hz: h.spot.freq_hz,
        color: this.deps.isDupe(call, band) ? SPOT_COLOR_DUPE : SPOT_COLOR_NEW,
        text: `RTTY CLUSTER de ${h.spot.spotter}`,
      });
    }
    this.deps.sync.sync(stations);
  }
}
