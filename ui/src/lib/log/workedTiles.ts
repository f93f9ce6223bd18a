// The worked-before tiles of a call: its QSO count per band, the dupe on the band in use, and
// whether it is new to the log.

/** The ten HF bands that have a tile, in order. */
export const TILE_BANDS = ['160m', '80m', '60m', '40m', '30m', '20m', '17m', '15m', '12m', '10m'] as const;

export interface Tiles {
  call: string;
  active: boolean;
  counts: Map<string, number>;
  dupe: boolean;
  isNew: boolean;
}

/** The tiles of a call on a band; `bandsOf` answers band → QSO count from the log. */
export function tilesOf(call: string, band: string, bandsOf: (call: string) => Map<string, number>): Tiles {
  const c = call.trim().toUpperCase();
  const active = c.length >= 3;
  const counts = active ? bandsOf(c) : new Map<string, number>();
  // A QSO without a frequency (band "—") is never a dupe, as in the entry form.
  const onBand = band !== '' && band !== '—' && (counts.get(band) ?? 0) > 0;
  return { call: c, active, counts, dupe: active && onBand, isNew: active && counts.size === 0 };
}
