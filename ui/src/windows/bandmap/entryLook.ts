// What one shown station looks like in this window: its colour and face, the frequency it shows,
// whether the receiver is on it, its tooltip, and its key (unique among the shown entries).

import { bandOf } from '../../lib/freq/rigFrequencyModel';
import { pickText } from '../../lib/stores/language.svelte';
import { logStore } from '../../lib/stores/log.svelte';
import { TUNED_HZ, entryColor, entryItalic, entryTip } from '../../lib/bandmap/display';
import type { ShownEntry } from '../../lib/bandmap/entries';
import type { BandmapModel } from './bandmapModel.svelte';
import { countryName } from './bandmapPeers';

export interface EntryLook {
  key: string;
  color: string;
  italic: boolean;
  shownHz: number;
  tuned: boolean;
  tip: string;
}

export const entryKey = (s: ShownEntry) => `${s.source === 'cluster' ? 'c' : 's'}|${s.entry.call}|${bandOf(s.entry.rfHz)}`;

export function entryLook(s: ShownEntry, model: BandmapModel): EntryLook {
  const e = s.entry;
  const band = bandOf(e.rfHz);
  const dupe = logStore.isDupe(e.call, band);
  const shownHz = model.displayed(e.rfHz);
  const tuned = model.tunedHz;
  return {
    key: entryKey(s),
    color: entryColor(e, dupe),
    italic: entryItalic(s),
    shownHz,
    tuned: tuned > 0 && Math.abs(e.rfHz - tuned) <= TUNED_HZ,
    tip: entryTip(s, {
      pick: pickText,
      country: countryName(e.call),
      dupe,
      workedElsewhere: !dupe && logStore.hasCall(e.call),
      shownHz,
      skimmerOn: model.skimmerOn,
      split: model.split,
    }),
  };
}
