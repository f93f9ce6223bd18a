// The waterfall's colour tables: 256 opaque colours interpolated between each palette's stops.

import type { Palette } from './storage';

type Stop = [pos: number, r: number, g: number, b: number];

const STOPS: Record<Palette, Stop[]> = {
  sdr: [
    [0, 0, 0, 30],
    [0.18, 0, 18, 110],
    [0.34, 0, 70, 200],
    [0.48, 0, 160, 230],
    [0.6, 20, 210, 150],
    [0.7, 80, 230, 40],
    [0.8, 245, 235, 20],
    [0.9, 255, 140, 0],
    [1, 225, 0, 0],
  ],
  viridis: [
    [0, 68, 1, 84],
    [0.25, 59, 82, 139],
    [0.5, 33, 144, 141],
    [0.75, 94, 201, 98],
    [1, 253, 231, 37],
  ],
};

/** 256 colours packed as little-endian RGBA words (the byte order of ImageData on every browser we serve). */
export function paletteTable(palette: Palette): Uint32Array {
  const stops = STOPS[palette];
  const table = new Uint32Array(256);
  for (let j = 0; j < 256; j++) {
    const t = j / 255;
    let k = 0;
    while (k < stops.length - 2 && t > stops[k + 1][0]) k++;
    const [p0, r0, g0, b0] = stops[k];
    const [p1, r1, g1, b1] = stops[k + 1];
    const f = p1 > p0 ? (t - p0) / (p1 - p0) : 0;
    const r = Math.round(r0 + (r1 - r0) * f);
    const g = Math.round(g0 + (g1 - g0) * f);
    const b = Math.round(b0 + (b1 - b0) * f);
    table[j] = (255 << 24) | (b << 16) | (g << 8) | r;
  }
  return table;
}

/** The palette entry of a level between the noise level (bottom) and the red level (top). */
export function colourIndex(value: number, noise: number, red: number, palette: Palette): number {
  const range = red - noise;
  let t = range === 0 ? 1 : (value - noise) / range;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  if (palette === 'viridis') t = t * t * (3 - 2 * t);
  return Math.floor(t * 255);
}
