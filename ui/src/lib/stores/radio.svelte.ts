// The main window's radio controls: the waterfall span, the receive filter controller and the
// synchroniser of the main window's spots on the radio. Created when the page loads; only the main
// window uses them (the band map has its own synchroniser).

import { IpcBridge, tciStatus } from '../ipc/bridge';
import { SpanStore } from '../radio/spanStore.svelte';
import { RxFilterController } from '../radio/rxFilterController.svelte';
import { RadioSpotSync } from '../radio/radioSpotSync';
import { startSideband } from '../radio/sidebandAtStart';
import { toneStore } from './tones.svelte';

const invoke = (cmd: string, args: Record<string, unknown>) => IpcBridge.invoke(cmd, args);

export const spanStore = new SpanStore();
export const rxFilter = new RxFilterController({ invoke, tones: toneStore, span: spanStore, now: () => Date.now() });
export const mainSpotSync = new RadioSpotSync('main', invoke);

/** The main window's start: the tones and the sideband in force (the receive panel runs it). */
export const startSidebandInForce = () =>
  startSideband({ status: tciStatus, tones: toneStore, filter: rxFilter, invoke: (cmd, args) => IpcBridge.invoke(cmd, args) });
