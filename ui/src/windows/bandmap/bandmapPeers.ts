// What the band map takes from the call-data and cluster area, read through its stores as they are
// in this build: the cluster's spot filter (its own `acceptClusterSpot` when the cluster store has
// one, else the same rule the main window applies to the radio's cluster spots), the cluster's
// status and the country of a call.

import * as clusterModule from '../../lib/stores/cluster.svelte';
import { clusterStore, clusterStatusText } from '../../lib/stores/cluster.svelte';
import { countryFileStore } from '../../lib/stores/countryFile.svelte';
import { settingsStore } from '../../lib/stores/settings.svelte';
import { ClusterSpotFeed } from '../../lib/radio/clusterSpotFeed';
import type { ClusterSpot } from '../../lib/stores/storeTypes';
import { countryOf } from '../main/entry/entryPeers';

type Accept = (spot: ClusterSpot) => boolean;

/** Whether the country file is loaded (the continent test is skipped without one). */
function countryLoaded(): boolean {
  const db = (countryFileStore as unknown as { db: unknown }).db;
  return Array.isArray(db) ? db.length > 0 : db !== null && db !== undefined;
}

const filter = new ClusterSpotFeed({
  sync: { sync: () => {}, clear: () => {} },
  segment: (band) => settingsStore.skimSegHz(band, 100),
  continents: () => settingsStore.cluster.continents,
  keepMin: () => settingsStore.cluster.keepMin,
  countryLoaded,
  continentOf: (call) => countryFileStore.lookup(call)?.cont ?? null,
  isDupe: () => false,
  now: () => Date.now(),
});

export function acceptClusterSpot(spot: ClusterSpot): boolean {
  const own = Reflect.get(clusterModule, 'acceptClusterSpot') as Accept | undefined;
  return typeof own === 'function' ? own(spot) : filter.accepts(spot);
}

export function followCluster(): void {
  clusterStore.follow();
}

export const clusterConnected = () => clusterStore.status.connected === true;
export const clusterStatus = () => clusterStatusText(clusterStore.status.text);

/** The name of a call's country, empty when not known. */
export const countryName = (call: string) => countryOf(call)?.name ?? '';

/** Minutes a cluster spot stays on the band map. */
export const clusterKeepMin = () => settingsStore.cluster.keepMin;

export function loadCountryFile(): void {
  countryFileStore.load().catch((why) => console.error('country file', why));
}
