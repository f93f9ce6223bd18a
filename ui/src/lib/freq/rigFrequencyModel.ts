// The arithmetic between the radio's dial frequency, an audio tone and the radio frequency on the
// air where that tone is heard or sent. In DIGL and DIGU the dial is not the suppressed carrier:
// the radio shows the frequency of the tone chosen as its DIGL/DIGU offset (2125 Hz: the display
// reads the mark). That carrier offset comes from the radio when it reports one and the operator
// lets it, else from the operator's setting. Also the band table, the display form of a frequency
// and the parser of a typed one. Each window has its own copy of the module state.

import { radioOffsets, reportRadioOffsets } from './radioOffsets';

export { reportRadioOffsets };

export interface OffsetSource {
  auto: boolean;
  hz: number;
}

let offsetSource: () => Partial<OffsetSource> = () => ({ auto: true, hz: 0 });

/** Installs where the operator's offset choice is read from (called at every conversion). */
export function setOffsetSource(source: () => Partial<OffsetSource>): void {
  offsetSource = source;
}

export function radioDiguOffset(): number | null {
  return radioOffsets().digu;
}

const modeOf = (mode: unknown) => (typeof mode === 'string' ? mode.toLowerCase() : '');

/** True for the lower-sideband modes: no mode yet, "digl" and "lsb". */
export function isLowerSideband(mode: unknown): boolean {
  const m = modeOf(mode);
  return m === '' || m === 'digl' || m === 'lsb';
}

function reportedFor(m: string): number | null {
  const o = radioOffsets();
  return m === 'digu' ? o.digu : o.digl;
}

/** The radio reports a usable offset: any DIGU value, a DIGL value only above 0. */
function radioWins(m: string, auto: unknown): boolean {
  const reported = reportedFor(m);
  return auto === true && reported !== null && (reported > 0 || m === 'digu');
}

/** The carrier offset in effect in a mode: 0 outside DIGL/DIGU (and no mode, which counts as DIGL). */
export function carrierOffset(mode: unknown): number {
  const m = modeOf(mode);
  if (m !== '' && m !== 'digl' && m !== 'digu') return 0;
  const src = offsetSource();
  if (radioWins(m, src.auto)) return reportedFor(m)!;
  const hz = typeof src.hz === 'number' && Number.isFinite(src.hz) ? src.hz : 0;
  return Math.max(0, Math.round(hz));
}

/** Where the offset in use comes from, for display. */
export function offsetOrigin(mode: unknown): 'radio' | 'manual' {
  return radioWins(modeOf(mode), offsetSource().auto) ? 'radio' : 'manual';
}

/** The radio frequency of an audio tone at a dial frequency. */
export function audioToRf(dial: number, audioHz: number, mode: unknown): number {
  const r = carrierOffset(mode);
  return isLowerSideband(mode) ? dial + r - audioHz : dial - r + audioHz;
}

/** The audio tone at which a radio frequency is heard. */
export function rfToAudio(dial: number, rfHz: number, mode: unknown): number {
  const r = carrierOffset(mode);
  return isLowerSideband(mode) ? dial + r - rfHz : rfHz - dial + r;
}

/** The dial frequency that puts a radio frequency on an audio tone. */
export function dialForRf(rfHz: number, audioHz: number, mode: unknown): number {
  const r = carrierOffset(mode);
  return isLowerSideband(mode) ? Math.round(rfHz + audioHz - r) : Math.round(rfHz - audioHz + r);
}

/** The frequency written into a logged QSO: the dial, or the radio frequency of the transmit mark. */
export function loggedFreq(dial: number, txMarkHz: number, mode: unknown, logFreqMode: string): number {
  if (!dial) return 0;
  if (logFreqMode === 'dial') return Math.round(dial);
  return Math.round(audioToRf(dial, txMarkHz, mode));
}

/**
 * A typed frequency in hertz, or null: the display form "7.045.000" (groups not padded: "7.45.5"
 * is 7045005); with a point, kilohertz from 1000 up, else megahertz; without, kilohertz from 1000
 * to 99999, else hertz. A bare number under 1000 is no frequency: read as kilohertz it lies below
 * every band, and it is what a report ("599") or a serial ("123") typed in the wrong field gives.
 */
export function parseFreq(text: unknown): number | null {
  const t = String(text ?? '').trim();
  if (t === '') return null;
  const grouped = /^(\d+)\.(\d{1,3})\.(\d{1,3})$/.exec(t);
  if (grouped) return Number(grouped[1]) * 1_000_000 + Number(grouped[2]) * 1000 + Number(grouped[3]);
  if (!/^\d+(\.\d+)?$/.test(t)) return null;
  const v = Number(t);
  if (!Number.isFinite(v) || v <= 0) return null;
  if (!t.includes('.') && v < 1000) return null;
  if (t.includes('.')) return v >= 1000 ? Math.round(v * 1000) : Math.round(v * 1_000_000);
  return v < 100_000 ? Math.round(v * 1000) : Math.round(v);
}

/**
 * The radio's tuning range from its reported limits, or null while it reported none (or nothing
 * that makes a range).
 */
export function tuningRange(limits: unknown): [number, number] | null {
  if (!Array.isArray(limits) || limits.length !== 2) return null;
  const [lo, hi] = limits;
  const ok = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
  return ok(lo) && ok(hi) && lo < hi ? [lo, hi] : null;
}

const BANDS: readonly [from: number, below: number, band: string][] = [
  [0, 2, '160m'],
  [0, 4, '80m'],
  [5.25, 5.45, '60m'],
  [0, 7.3, '40m'],
  [0, 10.5, '30m'],
  [0, 14.5, '20m'],
  [0, 18.5, '17m'],
  [0, 22, '15m'],
  [0, 25.5, '12m'],
  [0, 30, '10m'],
  [50, 54, '6m'],
  [144, 148, '2m'],
  [222, 225, '1.25m'],
  [420, 450, '70cm'],
  [902, 928, '33cm'],
  [1240, 1300, '23cm'],
];

/** The band of a radio frequency: "—" for none, "?" above 30 MHz outside the listed windows. */
export function bandOf(hz: unknown): string {
  if (typeof hz !== 'number' || !hz) return '—';
  const mhz = hz / 1_000_000;
  for (const [from, below, band] of BANDS) if (mhz >= from && mhz < below) return band;
  return '?';
}

/** "7.045.000"; "—" for none. */
export function formatFreq(hz: unknown): string {
  if (typeof hz !== 'number' || !hz || !Number.isFinite(hz)) return '—';
  const n = Math.round(hz);
  const m = Math.floor(n / 1_000_000);
  const k = Math.floor((n % 1_000_000) / 1000);
  const h = n % 1000;
  return `${m}.${String(k).padStart(3, '0')}.${String(h).padStart(3, '0')}`;
}
