// What the Contest tab remembers for as long as the settings window lives: the calls counted in
// each file it loaded, and the last download of each contest.

import { SvelteMap } from 'svelte/reactivity';

export type DownloadState = { kind: 'running' } | { kind: 'done'; name: string } | { kind: 'failed'; error: string };

export const callsPerFile = new SvelteMap<string, number>();
export const downloads = new SvelteMap<string, DownloadState>();
