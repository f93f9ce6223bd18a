// The work the main window does for the whole program: it pushes the operator's settings into the
// back end, places DX-cluster spots on the radio, answers the band map and moves the radio onto a
// station picked there, feeds the logger link, and opens the other windows as they were left.

import { IpcBridge, setFreq } from '../../lib/ipc/bridge';
import { ZUV_EVENTS, type BandmapStatePayload } from '../../lib/ipc/windowEvents';
import type { UnlistenFn } from '../../lib/shell/shell';
import { setAlwaysOnTop } from '../../lib/shell/shell';
import { dialForRf, loggedFreq, rfToAudio } from '../../lib/freq/rigFrequencyModel';
import { ClusterSpotFeed, FEED_TICK_MS } from '../../lib/radio/clusterSpotFeed';
import { settingsStore as settings } from '../../lib/stores/settings.svelte';
import { toneStore as tones } from '../../lib/stores/tones.svelte';
import { macroStore } from '../../lib/stores/macros.svelte';
import { logStore } from '../../lib/stores/log.svelte';
import { countryFileStore } from '../../lib/stores/countryFile.svelte';
import { clusterStore } from '../../lib/stores/cluster.svelte';
import { loggerLinkStore } from '../../lib/stores/loggerLink.svelte';
import { updateStore } from '../../lib/stores/update.svelte';
import { entryBridge } from '../../lib/stores/entryBridge.svelte';
import { skimmerStore } from '../../lib/stores/skimmer.svelte';
import { rxFilter, mainSpotSync } from '../../lib/stores/radio.svelte';
import { rigView } from '../../lib/stores/rigView.svelte';
import { startZoom } from '../../lib/windows/zoom';
import { isFrequencyText } from '../../lib/log/entryRules';
import {
  CHILD_LABELS,
  bandmapExists,
  bandmapWantedOpen,
  childWantedOpen,
  openBandmap,
  openChildWindow,
  restoreMainWindow,
} from '../../lib/windows/windowManager';

const LIVE_TICK_MS = 15_000;
const UPDATE_CHECK_DELAY_MS = 5_000;

/** Runs a command whenever the values it reads change, once the settings are loaded; a failure is logged with its name. */
function push(cmd: string, args: () => Record<string, unknown>): void {
  $effect(() => {
    if (!settings.loaded) return;
    const a = args();
    IpcBridge.invoke(cmd, a).catch((why) => console.error(cmd, why));
  });
}

export function bandmapState(): BandmapStatePayload {
  return {
    freqMode: settings.logFreqMode,
    txMarkHz: tones.txMarkHz,
    rxMarkHz: tones.markHz,
    offsetAuto: settings.offsetAuto,
    offsetHz: settings.offsetHz,
    own: settings.ownCalls,
    skim: skimmerStore.state ? { ...skimmerStore.state } : null,
    split: rxFilter.splitMode,
  };
}

/** A station picked on the band map: load the call and bring the radio (or only the receive mark) onto it. */
export async function pickStation(payload: unknown): Promise<void> {
  if (!payload || typeof payload !== 'object') return;
  const p = payload as { call?: unknown; rfHz?: unknown; qsy?: unknown };
  if (typeof p.call === 'string' && p.call.trim() !== '') entryBridge.setCall(p.call.trim());
  const rfHz = p.rfHz;
  if (typeof rfHz !== 'number' || !Number.isFinite(rfHz) || rfHz <= 0) return;
  const rig = rigView.rig;
  if (skimmerStore.on) {
    try {
      await rxFilter.simplex(300, rig);
      await setFreq(dialForRf(rfHz, tones.txMarkHz, 'digl'), false);
      await tones.setMark(tones.txMarkHz);
    } catch (why) {
      console.error('skimmer QSY failed', why);
    }
    return;
  }
  if (rxFilter.splitMode && p.qsy !== true) {
    await tones.setRxMark(Math.round(rfToAudio(rig.freq, rfHz, rig.mode)));
    return;
  }
  try {
    await setFreq(dialForRf(rfHz, tones.txMarkHz, rig.mode), true);
    await tones.setMark(tones.txMarkHz);
  } catch (why) {
    console.error('bandmap QSY failed', why);
  }
}

/** Starts the main window's work; resolves to the function that stops all of it. */
export async function startMainWindow(): Promise<() => void> {
  const stops: (() => void)[] = [];
  let stopped = false;

  const feed = new ClusterSpotFeed({
    sync: mainSpotSync,
    segment: (band) => settings.skimSegHz(band, 100),
    continents: () => settings.cluster.continents,
    keepMin: () => settings.cluster.keepMin,
    countryLoaded: () => countryFileStore.db !== null,
    continentOf: (call) => countryFileStore.lookup(call)?.cont ?? null,
    isDupe: (call, band) => logStore.isDupe(call, band),
    now: () => Date.now(),
  });

  const sendBandmapState = () => IpcBridge.emit(ZUV_EVENTS.bandmapState, bandmapState()).catch(() => {});

  // Reactive work, from now until the window is taken down.
  stops.push(
    $effect.root(() => {
      push('set_tx_level', () => ({ pct: settings.txLevel }));
      push('set_tx_delay', () => ({ ms: settings.txDelay }));
      push('set_fkeys', () => ({ global: settings.fkeysGlobal, ctrlRow: settings.ctrlFkeys }));
      push('set_spot_filter', () => ({ acceptAll: settings.spotAllCalls }));
      $effect(() => {
        if (!settings.loaded) return;
        setAlwaysOnTop('main', settings.onTop).catch((why) => console.error('setAlwaysOnTop', why));
      });
      // The DX cluster follows its settings and the own call.
      $effect(() => {
        JSON.stringify(settings.cluster);
        void settings.myCall;
        if (settings.loaded) clusterStore.apply();
      });
      // The logger link sees the live status on every change.
      $effect(() => {
        if (!settings.loaded) return;
        const rig = rigView.rig;
        // A change of a UDP setting alone sends the status again.
        void [settings.udpEnabled, settings.udpLive, settings.udpFormat, settings.udpHost, settings.udpPort];
        // A frequency typed into the call field tunes the radio: it is not a call being worked.
        const typed = entryBridge.currentCall.trim().toUpperCase();
        loggerLinkStore.pushLive({
          freqHz: loggedFreq(rig.freq, tones.txMarkHz, rig.mode, settings.logFreqMode),
          call: isFrequencyText(typed) ? '' : typed,
          rstSent: entryBridge.currentRstSent || '599',
          transmitting: rig.ptt,
          txEnabled: macroStore.onAir,
          myCall: settings.myCall,
          myGrid: settings.myGrid,
        });
      });
      // One update check 5 s after the settings are loaded, while the operator wants it.
      $effect(() => {
        if (!settings.loaded || !settings.checkUpdates) return;
        const t = setTimeout(() => updateStore.checkAtStart(), UPDATE_CHECK_DELAY_MS);
        return () => clearTimeout(t);
      });
      // The ADIF copy of the open log follows its QSOs, the folder and the country file.
      $effect(() => {
        const name = logStore.meta?.name;
        const qsos = logStore.qsos;
        void settings.adifFolder;
        void countryFileStore.db;
        if (logStore.loaded && settings.loaded && name) loggerLinkStore.scheduleAdif(name, qsos);
      });
      // The band map redraws whenever its state changes.
      let lastState = '';
      $effect(() => {
        const state = bandmapState();
        const text = JSON.stringify(state);
        if (text === lastState) return;
        lastState = text;
        void sendBandmapState();
      });
    }),
  );

  const startZoomHandlers = startZoom();
  stops.push(startZoomHandlers);

  try {
    stops.push(await restoreMainWindow());
  } catch (why) {
    console.error('window geometry', why);
  }

  const listeners: Promise<UnlistenFn>[] = [
    IpcBridge.listen(ZUV_EVENTS.bandmapHello, () => void sendBandmapState()),
    IpcBridge.listen(ZUV_EVENTS.bandmapPick, (e) => void pickStation(e.payload)),
    IpcBridge.listen('cluster:spot', (e) => feed.add(e.payload)),
  ];
  for (const l of listeners) l.then((stop) => (stopped ? stop() : stops.push(stop)), () => {});

  const spotTimer = setInterval(async () => {
    const open = await bandmapExists().catch(() => false);
    if (!stopped) feed.tick(open, rigView.rig.freq);
  }, FEED_TICK_MS);
  stops.push(() => clearInterval(spotTimer));
  const liveTimer = setInterval(() => loggerLinkStore.tickLive(), LIVE_TICK_MS);
  stops.push(() => clearInterval(liveTimer));

  clusterStore.follow();

  // The band map and the log window, placed around the main window, leave it in front and with the
  // keys; the cluster and settings windows come up in front as the operator left them.
  if (bandmapWantedOpen()) await openBandmap(false).catch((why) => console.error('bandmap', why));
  for (const label of CHILD_LABELS) {
    if (childWantedOpen(label)) await openChildWindow(label, label !== 'log').catch((why) => console.error(`${label} window`, why));
  }

  return () => {
    stopped = true;
    for (const s of stops.splice(0)) s();
  };
}

