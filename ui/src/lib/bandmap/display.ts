// How the band map shows an entry: its colour and face, the frequency it shows, its age, its
// tooltip, and the spot it places on the radio's panorama.

import { audioToRf, dialForRf, formatFreq } from '../freq/rigFrequencyModel';
import { SPOT_COLOR_DUPE, SPOT_COLOR_NEW, type RadioStation } from '../radio/radioSpotSync';
import type { BandmapEntry, ShownEntry } from './entries';

export const COLOR_DUPE = '#f87171';
export const COLOR_SURE = '#7ef0a8';
export const COLOR_UNSURE = '#67d4f5';
/** A row this close to the tuned frequency is marked as tuned. */
export const TUNED_HZ = 60;

export function entryColor(entry: BandmapEntry, dupe: boolean): string {
  if (dupe) return COLOR_DUPE;
  return entry.sure ? COLOR_SURE : COLOR_UNSURE;
}

/** Cluster spots and unsure copies are set in italics. */
export const entryItalic = (s: ShownEntry) => s.source === 'cluster' || !s.entry.sure;

export interface FreqView {
  freqMode: string;
  txMarkHz: number;
  rxMarkHz: number | null;
  rigFreq: number;
  rigMode: string;
}

/** The frequency the band map shows: the dial that puts the station on the TX mark, or the radio frequency itself. */
export function displayedHz(rfHz: number, v: FreqView): number {
  return v.freqMode === 'dial' ? dialForRf(rfHz, v.txMarkHz, v.rigMode) : rfHz;
}

/** The radio frequency the receiver is on: that of the RX mark (else the TX mark) at the rig frequency; 0 without one. */
export function tunedHz(v: FreqView): number {
  if (!v.rigFreq) return 0;
  return Math.round(audioToRf(v.rigFreq, v.rxMarkHz ?? v.txMarkHz, v.rigMode));
}

/** "42s" below a minute, else whole minutes ("3m"). */
export function ageText(last: number, now: number): string {
  const s = Math.max(0, Math.floor((now - last) / 1000));
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m`;
}

/** kHz with one decimal, as the list shows it. */
export const khz1 = (hz: number) => (hz / 1000).toFixed(1);

export interface TipContext {
  pick: (it: string, en: string) => string;
  country: string;
  dupe: boolean;
  workedElsewhere: boolean;
  shownHz: number;
  skimmerOn: boolean;
  split: boolean;
}

/** The tooltip of a row or label: what is known of the station, then what a click does. */
export function entryTip(s: ShownEntry, t: TipContext): string {
  const e = s.entry;
  const parts = [e.call];
  if (t.country) parts.push(t.country);
  if (s.source === 'cluster' && e.cluster) parts.push(`DX cluster: de ${e.cluster.spotter} ${e.cluster.comment}`.trimEnd());
  else parts.push(t.pick(`sentito ${e.heard}×`, `heard ${e.heard}×`));
  parts.push(formatFreq(t.shownHz));
  if (!e.sure) {
    parts.push(
      e.heardAs !== e.call
        ? t.pick(`incerto: letto ${e.heardAs}, l'SCP suggerisce ${e.call}`, `uncertain: read ${e.heardAs}, SCP suggests ${e.call}`)
        : t.pick('incerto: letto una volta sola', 'uncertain: copied once'),
    );
  }
  if (t.dupe) parts.push(t.pick('già lavorato su questa banda', 'already worked on this band'));
  else if (t.workedElsewhere) parts.push(t.pick("lavorato su un'altra banda", 'worked on another band'));
  let click: string;
  if (t.skimmerOn) click = t.pick('Clic: carica + QSY, TX e RX (SIMPLEX DIGL 300 Hz)', 'Click: load + QSY, TX and RX (SIMPLEX DIGL 300 Hz)');
  else if (t.split) click = t.pick('Clic: carica + QSY (SPLIT UP: sposta solo l\'RX, Ctrl+clic QSY)', 'Click: load + QSY (SPLIT UP: move RX only, Ctrl+click QSY)');
  else click = t.pick('Clic: carica + QSY', 'Click: load + QSY');
  return `${parts.join(' · ')}\n${click} · ${t.pick('tasto destro: togli', 'right-click: remove')}`;
}

/** The spot a shown entry places on the radio's panorama. */
export function radioStation(s: ShownEntry, dupe: boolean, skimmerOn: boolean): RadioStation {
  let text = 'RTTY';
  if (s.source === 'cluster') text = `RTTY CLUSTER de ${s.entry.cluster?.spotter ?? ''}`;
  else if (skimmerOn) text = 'RTTY SKIMMER';
  return { call: s.entry.call, hz: s.entry.rfHz, color: dupe ? SPOT_COLOR_DUPE : SPOT_COLOR_NEW, text };
}
