// Which DX-cluster spots the band map and the radio's panadapter show: spots inside the band's
// 100 kHz skimmer segment, from a spotter of the chosen continents.

import { bandOf } from '../freq/rigFrequencyModel';

export interface SpotLike {
  freq_hz: number;
  spotter: string;
}

export interface SpotFilter {
  /** The band's 100 kHz skimmer segment in hertz, or null. */
  segment: (band: string) => [number, number] | null;
  /** Continents the spotter must be on; empty: all. */
  continents: readonly string[];
  /** The spotter's continent; null when the country file does not know the call. */
  continentOf: (call: string) => string | null;
  /** Without a country file the continent test is skipped. */
  countryLoaded: boolean;
}

export function acceptsClusterSpot(spot: SpotLike, f: SpotFilter): boolean {
  const hz = spot.freq_hz;
  if (typeof hz !== 'number' || !Number.isFinite(hz)) return false;
  const band = bandOf(hz);
  if (band === '—' || band === '?') return false;
  const seg = f.segment(band);
  if (!seg || hz < seg[0] || hz > seg[1]) return false;
  if (f.continents.length > 0 && f.countryLoaded) {
    const cont = f.continentOf(String(spot.spotter ?? ''));
    if (!cont || !f.continents.includes(cont)) return false;
  }
  return true;
}
