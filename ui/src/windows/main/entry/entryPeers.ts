// What the entry form takes from the areas around it, read through their stores as they are in
// this build: the macro store's AUTO CQ and the name of its macro set, the country of a call, and
// the logger link that reports each logged QSO.

import type { Qso } from '../../../lib/log/records';
import { macroStore } from '../../../lib/stores/macros.svelte';
import { countryFileStore } from '../../../lib/stores/countryFile.svelte';
import { loggerLinkStore } from '../../../lib/stores/loggerLink.svelte';
import type { CountryInfo } from './entryForm.svelte';

interface MacroPeer {
  stopAutoCq?: () => void;
  setName?: unknown;
}

/** Ends a running AUTO CQ (typing a call does). */
export function stopAutoCq(): void {
  (macroStore as unknown as MacroPeer).stopAutoCq?.();
}

/** The name of the macro set in use, empty when none. */
export function macroSetName(): string {
  const name = (macroStore as unknown as MacroPeer).setName;
  return typeof name === 'string' ? name : '';
}

/** The country of a call, or null without country data or a match. */
export function countryOf(call: string): CountryInfo | null {
  const r = countryFileStore.lookup(call) as Record<string, unknown> | null;
  if (!r) return null;
  const entity = r.entity as { name?: unknown } | undefined;
  const name = typeof entity?.name === 'string' ? entity.name : '';
  if (!name) return null;
  const part = (v: unknown) => (typeof v === 'number' || typeof v === 'string' ? v : '');
  return { name, cont: typeof r.cont === 'string' ? r.cont : '', cq: part(r.cq), itu: part(r.itu) };
}

/** Hands a logged QSO to the logger link (which sends it when UDP output is on). */
export function sendUdp(qso: Qso): void {
  try {
    loggerLinkStore.sendUdp(qso);
  } catch (why) {
    console.error('sendUdp', why);
  }
}
