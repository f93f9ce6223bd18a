// Stand-in for the cluster store until the DX cluster's front end lands. The main window follows the
// status and calls `apply` whenever the cluster settings or the own call change; the top bar shows
// `status`. The real store replaces this file and keeps these members.

export interface ClusterStatus {
  connected: boolean;
  text: string;
}

export class ClusterStore {
  status = $state<ClusterStatus>({ connected: false, text: 'Cluster off' });
  follow(): void {}
  apply(): void {}
}

export const clusterStore = new ClusterStore();

/** The cluster status in the interface language (the real one translates the back end's texts). */
export function clusterStatusText(text: string): string {
  return text;
}
