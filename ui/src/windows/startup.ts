// What each window starts when its content has been mounted, in the order the windows rely on.

import type { WindowLabel } from '../lib/shell/shell';
import { settingsStore } from '../lib/stores/settings.svelte';
import { macroStore } from '../lib/stores/macros.svelte';
import { logStore } from '../lib/stores/log.svelte';
import { countryFileStore } from '../lib/stores/countryFile.svelte';
import { scpStatusStore } from '../lib/stores/scpStatus.svelte';
import { callDbStatusStore } from '../lib/stores/callDbStatus.svelte';
import { signalSpotStore } from '../lib/stores/signalSpots.svelte';
import { trackChildWindow } from '../lib/windows/windowManager';
import { startMainWindow } from './main/mainWindow.svelte';
import { guardTransmit } from '../lib/stores/transmitGuard';
import { forwardFkeys } from '../lib/fkeys/forward';

function logged(what: string, p: Promise<unknown>): void {
  p.catch((why) => console.error(what, why));
}

/** Starts the window's stores and work; resolves to the function that takes them down. */
export async function startWindow(label: WindowLabel): Promise<() => void> {
  const stops: (() => void)[] = [];
  // The main window transmits; every other window hands it its F-keys and Escape.
  if (label !== 'main') stops.push(forwardFkeys(window, () => settingsStore.ctrlFkeys));
  switch (label) {
    case 'main':
      stops.push(guardTransmit(window, macroStore));
      settingsStore.startSettingsSync();
      macroStore.startMacroSync();
      stops.push(macroStore.followTransmitter());
      logStore.startSync();
      countryFileStore.follow();
      settingsStore.load();
      macroStore.load();
      logged('log', logStore.load());
      logged('country file', countryFileStore.load());
      scpStatusStore.init();
      callDbStatusStore.init();
      signalSpotStore.init();
      stops.push(await startMainWindow());
      break;
    case 'log':
      settingsStore.load();
      settingsStore.startSettingsSync();
      logStore.startSync();
      logged('log', logStore.load());
      stops.push(...(await trackChildWindow('log').catch(() => [])));
      break;
    case 'cluster':
      settingsStore.load();
      settingsStore.startSettingsSync();
      stops.push(...(await trackChildWindow('cluster').catch(() => [])));
      break;
    case 'settings':
      // The settings window follows its own geometry (SettingsWindow).
      settingsStore.load();
      settingsStore.startSettingsSync();
      macroStore.load();
      macroStore.startMacroSync();
      logged('country file', countryFileStore.load());
      countryFileStore.follow();
      scpStatusStore.watch();
      callDbStatusStore.init();
      break;
    case 'bandmap':
      // The band-map window starts its own stores.
      break;
  }
  return () => stops.splice(0).forEach((s) => s());
}
