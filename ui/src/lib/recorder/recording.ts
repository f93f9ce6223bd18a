// What a recording is told about the station when REC is pressed: the band, the three name parts,
// the six information lines and the sheet, all from the main window's view of the radio, the
// receive filter, the RTTY tones and the settings. Also the REC button's countdown.

import { bandOf } from '../freq/rigFrequencyModel';
import type { RecorderStatus, Sheet, TciRigState } from '../ipc/types';

export type RecRig = Pick<TciRigState, 'freq' | 'mode'> & Partial<TciRigState>;

export interface RecStation {
  rig: RecRig;
  /** Receive filter width of the controller: 0 = USER (the radio's own filter). */
  width: number;
  splitMode: boolean;
  markHz: number;
  spaceHz: number;
  shiftHz: number;
  baud: number;
  reverse: boolean;
  squelch: number;
  rxMode: string;
}

export interface RecContent {
  band: string;
  parts: [string, string, string];
  info: string[];
  sheet: Pick<Sheet, 'mark' | 'space' | 'baud' | 'reverse' | 'split'>;
}

/** The durations offered, in minutes. */
export const REC_MINUTES = [1, 3, 5, 10] as const;

const known = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A number in its shortest decimal form: 2800, 45.45. */
const num = (v: number) => String(v);

/** "USER2800", "USER", "7.5K", "3K", "250". */
export function filterLabel(width: number, splitMode: boolean, radioWidth: number | null): string {
  if (width === 0) return radioWidth === null ? 'USER' : `USER${num(radioWidth)}`;
  if (splitMode) return `${num(Number((width / 1000).toFixed(1)))}K`;
  return String(Math.round(width));
}

export function recordingContent(s: RecStation): RecContent {
  const { rig } = s;
  const freq = known(rig.freq) ? rig.freq : 0;
  const lo = rig.filter_lo;
  const hi = rig.filter_hi;
  const w = known(lo) && known(hi) ? hi - lo : null;
  const label = filterLabel(s.width, s.splitMode, w);
  const mode = rig.mode ? rig.mode.toUpperCase() : '?';
  const khz = (freq / 1000).toFixed(1);
  const orAsk = (v: unknown) => (v === null || v === undefined || v === '' ? '?' : String(v));
  const info = [
    `dial: ${freq} Hz (${khz} kHz), mode ${mode}${s.splitMode ? ' (SPLIT UP)' : ' (SIMPLEX)'}`,
    `filter: ${label}${w !== null ? `, radio ${lo}..${hi} Hz (${w} Hz)` : ''}`,
    `tones: mark ${num(s.markHz)} Hz, space ${num(s.spaceHz)} Hz, shift ${num(s.shiftHz)} Hz, ${num(s.baud)} baud${s.reverse ? ', REV' : ''}`,
    `SQ: ${num(s.squelch)}; RX windows: ${s.rxMode}`,
    `AGC: ${orAsk(rig.agc_mode)}${known(rig.agc_gain) ? ` (gain ${num(rig.agc_gain)} dB)` : ''}`,
    `DIGL/DIGU offset: ${orAsk(rig.digl_offset)} / ${orAsk(rig.digu_offset)} Hz`,
  ];
  return {
    band: bandOf(freq),
    parts: [khz, mode, label],
    info,
    sheet: { mark: s.markHz, space: s.spaceHz, baud: s.baud, reverse: s.reverse, split: s.splitMode },
  };
}

/** Seconds of the recording still to go. */
export function secondsLeft(state: RecorderStatus | null): number {
  return state ? Math.max(0, state.seconds - state.elapsed) : 0;
}

const two = (n: number) => String(n).padStart(2, '0');

/** "● REC" while idle, "■ REC 09:59" while a recording runs. */
export function recButtonText(state: RecorderStatus | null): string {
  if (!state?.active) return '● REC';
  const left = secondsLeft(state);
  return `■ REC ${two(Math.floor(left / 60))}:${two(left % 60)}`;
}

/**
 * A stopped recording whose files the disk has not completed yet: its outcome ("rec:state") is
 * still to come.
 */
export function recIsSaving(state: RecorderStatus | null): boolean {
  return !!state && !state.active && state.saving === true;
}

/**
 * The message after a recording: a recording that ended on a failure says why (it was not saved
 * whole); otherwise "SAVED", with " (no I/Q received)" when I/Q was asked for and none came.
 * Nothing while its files are still being saved.
 */
export function recSavedText(state: RecorderStatus | null): string {
  if (!state || state.active || !state.stem || recIsSaving(state)) return '';
  if (state.error) return state.error;
  return state.iq && !state.iqOk ? 'SAVED (no I/Q received)' : 'SAVED';
}

/** Where "SAVED" points: the folder and the stem, joined as this system writes paths. */
export function recSavedTitle(state: RecorderStatus | null): string {
  return state ? `${state.dir ?? ''}/${state.stem ?? ''}` : '';
}

/** The recordings folder as the operator set it, or the default one. */
export function recFolderShown(recFolder: string): string {
  return recFolder || 'Documents/ZUV-RTTY Recordings';
}
