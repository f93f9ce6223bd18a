// What the band map takes from the call-data and cluster area: the cluster's spot filter, the
// cluster's status and the country of a call.

import { clusterStore, clusterStatusText } from '../../lib/stores/cluster.svelte';
import { countryFileStore } from '../../lib/stores/countryFile.svelte';
import { settingsStore } from '../../lib/stores/settings.svelte';
import { countryOf } from '../main/entry/entryPeers';

export { acceptClusterSpot } from '../../lib/stores/cluster.svelte';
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
