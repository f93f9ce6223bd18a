// The band map's own preferences, one JSON object in local storage; each field is taken from the
// stored object only when it is valid, anything else keeps its default.

import { clamp, isFiniteNumber } from '../settings/normalise';

export const PREFS_KEY = 'zuv-rtty.bandmapPrefs';

export const TTL_CHOICES = [5, 10, 15, 30, 60] as const;
export const SOURCES = ['skim', 'cluster', 'both'] as const;
export const VIEWS = ['list', 'scale'] as const;
export const FONT_MIN = 9;
export const FONT_MAX = 30;
export const ZOOM_MAX = 9;

export type BandmapSource = (typeof SOURCES)[number];
export type BandmapView = (typeof VIEWS)[number];

export interface BandmapPrefs {
  ttlMin: number;
  fontPx: number;
  source: BandmapSource;
  view: BandmapView;
  zoom: number;
  radioSpots: boolean;
}

export function defaultPrefs(): BandmapPrefs {
  return { ttlMin: 10, fontPx: 13, source: 'both', view: 'list', zoom: 4, radioSpots: true };
}

const oneOf = <T>(list: readonly T[], v: unknown): v is T => (list as readonly unknown[]).includes(v);

export const clampFont = (px: number) => clamp(px, FONT_MIN, FONT_MAX);
export const clampZoom = (i: number) => clamp(Math.round(i), 0, ZOOM_MAX);

/** The preferences in a stored text; missing, unreadable or invalid fields keep the defaults. */
export function readPrefs(text: string | null): BandmapPrefs {
  const p = defaultPrefs();
  let o: unknown;
  try {
    o = text === null ? null : JSON.parse(text);
  } catch {
    return p;
  }
  if (!o || typeof o !== 'object' || Array.isArray(o)) return p;
  const s = o as Record<string, unknown>;
  if (oneOf(TTL_CHOICES, s.ttlMin)) p.ttlMin = s.ttlMin;
  if (isFiniteNumber(s.fontPx)) p.fontPx = clampFont(s.fontPx);
  if (oneOf(SOURCES, s.source)) p.source = s.source;
  if (oneOf(VIEWS, s.view)) p.view = s.view;
  if (typeof s.radioSpots === 'boolean') p.radioSpots = s.radioSpots;
  if (isFiniteNumber(s.zoom)) p.zoom = clampZoom(s.zoom);
  return p;
}
