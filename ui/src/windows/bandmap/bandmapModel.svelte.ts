// The band map's state and work: the three lists of stations fed by the decoders' events, the
// skimmer's and the DX cluster's, the radio's state, what the main window tells it, its
// preferences, the entries it shows and the spots it places on the radio; picks, removals and the
// scale's tuning drag. Stations are taken in batches (at most one step per FLUSH_MS) and placed on
// the radio at most once per RADIO_SYNC_MS, so a burst of cluster spots leaves the window live.

import { IpcBridge, onTciRig, onTciState, setFreq, tciStatus, type UnlistenFn } from '../../lib/ipc/bridge';
import { ZUV_EVENTS, type BandmapPickPayload } from '../../lib/ipc/windowEvents';
import { audioToRf, bandOf, setOffsetSource } from '../../lib/freq/rigFrequencyModel';
import { RadioSpotSync } from '../../lib/radio/radioSpotSync';
import { asClusterSpot } from '../../lib/radio/clusterSpotFeed';
import { rigFrom } from '../../lib/stores/rigView.svelte';
import { settingsStore } from '../../lib/stores/settings.svelte';
import { logStore } from '../../lib/stores/log.svelte';
import { readKey, writeKey } from '../../lib/storage/localKeys';
import { isFiniteNumber } from '../../lib/settings/normalise';
import { asSignalRetract, asSignalSpot } from '../../lib/bandmap/signalSpotRules';
import { isOwnCall } from '../../lib/bandmap/calls';
import { forgetOld, shownEntries, type BandmapEntry, type Report, type ShownEntry } from '../../lib/bandmap/entries';
import { PENDING_MAX, applyPending, type Pending, type ReportList } from '../../lib/bandmap/intake';
import { Pace } from '../../lib/windows/pace';
import { displayedHz, radioStation, tunedHz, type FreqView } from '../../lib/bandmap/display';
import { PREFS_KEY, readPrefs, type BandmapPrefs } from '../../lib/bandmap/prefs';
import { acceptClusterSpot, clusterKeepMin, followCluster, loadCountryFile } from './bandmapPeers';

/** The lists take what came at most this often (a redraw each time). */
export const FLUSH_MS = 250;
/** The radio's spots follow the shown stations at most this often. */
export const RADIO_SYNC_MS = 1000;

export interface MainState {
  freqMode: string;
  txMarkHz: number;
  rxMarkHz: number | null;
  offsetAuto: boolean;
  offsetHz: number;
  own: string[];
  skim: { width: number; loHz: number; hiHz: number } | null;
  split: boolean;
}

/** A "zuv:bandmap-state" payload with every member checked; null when it is not one. */
export function asMainState(p: unknown): MainState | null {
  if (!p || typeof p !== 'object') return null;
  const o = p as Record<string, unknown>;
  const skim = o.skim as Record<string, unknown> | null | undefined;
  const skimOk = skim && typeof skim === 'object' && isFiniteNumber(skim.width) && isFiniteNumber(skim.loHz) && isFiniteNumber(skim.hiHz) && skim.width > 0;
  return {
    freqMode: o.freqMode === 'mark' ? 'mark' : 'dial',
    txMarkHz: isFiniteNumber(o.txMarkHz) ? o.txMarkHz : 2125,
    rxMarkHz: isFiniteNumber(o.rxMarkHz) ? o.rxMarkHz : null,
    offsetAuto: o.offsetAuto !== false,
    offsetHz: isFiniteNumber(o.offsetHz) ? o.offsetHz : 2125,
    own: Array.isArray(o.own) ? o.own.filter((c): c is string => typeof c === 'string') : [],
    skim: skimOk ? { width: skim.width as number, loHz: skim.loHz as number, hiHz: skim.hiHz as number } : null,
    split: o.split === true,
  };
}

export class BandmapModel {
  decoder = $state.raw<readonly BandmapEntry[]>([]);
  skimmer = $state.raw<readonly BandmapEntry[]>([]);
  cluster = $state.raw<readonly BandmapEntry[]>([]);
  rig = $state.raw<{ freq: number; mode: string; ptt: boolean }>({ freq: 0, mode: '', ptt: false });
  /** The main window's last "zuv:bandmap-state"; null before the first. */
  main = $state.raw<MainState | null>(null);
  skimSlots = $state(0);
  /** Spots go to the radio only while it is connected: a radio that is gone has no panorama. */
  tciConnected = $state(false);
  now = $state(Date.now());
  prefs = $state<BandmapPrefs>(readPrefs(readKey(PREFS_KEY)));

  readonly spotSync = new RadioSpotSync('bandmap', (cmd, args) => IpcBridge.invoke(cmd, args));
  #dragBase: number | null = null;
  #pending: Pending[] = [];
  readonly #flushPace = new Pace(FLUSH_MS, () => this.#applyPending());
  readonly #radioPace = new Pace(RADIO_SYNC_MS, () => this.#syncRadio());

  get skimmerOn(): boolean {
    return this.main?.skim != null;
  }
  get split(): boolean {
    return this.main?.split === true;
  }
  get own(): readonly string[] {
    return this.main?.own ?? settingsStore.ownCalls;
  }
  get band(): string {
    return bandOf(this.rig.freq);
  }
  get freqView(): FreqView {
    return {
      freqMode: this.main?.freqMode ?? 'dial',
      txMarkHz: this.main?.txMarkHz ?? 2125,
      rxMarkHz: this.main?.rxMarkHz ?? null,
      rigFreq: this.rig.freq,
      rigMode: this.rig.mode,
    };
  }
  /** The radio frequency the receiver is on; 0 without one. */
  get tunedHz(): number {
    return tunedHz(this.freqView);
  }

  readonly shown: ShownEntry[] = $derived(
    shownEntries(
      { decoder: this.decoder, skimmer: this.skimmer, cluster: this.cluster },
      {
        now: this.now,
        band: this.band,
        own: this.own,
        ttlMin: this.prefs.ttlMin,
        keepMin: clusterKeepMin(),
        source: this.prefs.source,
        split: this.split,
        skimmerOn: this.skimmerOn,
      },
    ),
  );

  displayed(rfHz: number): number {
    return displayedHz(rfHz, this.freqView);
  }

  // ---- events ----

  /** Queues a change of the lists; they take it at the next step. */
  #take(p: Pending): void {
    this.#pending.push(p);
    if (this.#pending.length >= PENDING_MAX) this.flush();
    else this.#flushPace.request();
  }
  #report(list: ReportList, report: Report): void {
    this.#take({ list, report, at: Date.now() });
  }
  #retract(list: ReportList, call: string, rfHz: number): void {
    this.#take({ list, retract: { call, rfHz } });
  }

  /** Applies what came since the last step, now. */
  flush(): void {
    this.#flushPace.run();
  }

  #applyPending(): void {
    if (this.#pending.length === 0) return;
    const pending = this.#pending;
    this.#pending = [];
    const next = applyPending({ decoder: this.decoder, skimmer: this.skimmer, cluster: this.cluster }, pending, this.own);
    this.decoder = next.decoder;
    this.skimmer = next.skimmer;
    this.cluster = next.cluster;
  }

  onSignalSpot(p: unknown): void {
    const s = asSignalSpot(p);
    if (!s || !this.rig.freq || this.skimmerOn) return;
    const rfHz = Math.round(audioToRf(this.rig.freq, s.audio_hz, this.rig.mode));
    this.#report('decoder', { call: s.call, rfHz, sure: s.sure, heardAs: s.heard_as });
  }

  onSignalRetract(p: unknown): void {
    const r = asSignalRetract(p);
    if (!r || !this.rig.freq) return;
    this.#retract('decoder', r.call, audioToRf(this.rig.freq, r.audio_hz, this.rig.mode));
  }

  onSkimmerSpot(p: unknown): void {
    if (!this.skimmerOn || !p || typeof p !== 'object') return;
    const o = p as Record<string, unknown>;
    if (!isFiniteNumber(o.rf_hz) || typeof o.call !== 'string' || o.call.trim() === '') return;
    const report = { call: o.call.trim(), rfHz: Math.round(o.rf_hz), sure: o.sure !== false, heardAs: typeof o.heard_as === 'string' ? o.heard_as : '' };
    this.#report('skimmer', report);
  }

  onSkimmerRetract(p: unknown): void {
    if (!p || typeof p !== 'object') return;
    const o = p as Record<string, unknown>;
    if (!isFiniteNumber(o.rf_hz) || typeof o.call !== 'string' || o.call.trim() === '') return;
    this.#retract('skimmer', o.call.trim(), o.rf_hz);
  }

  onSkimmerSlots(p: unknown): void {
    if (isFiniteNumber(p) && p >= 0) this.skimSlots = Math.round(p);
  }

  onClusterSpot(p: unknown): void {
    const spot = asClusterSpot(p);
    if (!spot) return;
    const call = spot.call.trim().toUpperCase();
    if (isOwnCall(call, this.own)) return;
    if (!acceptClusterSpot(spot)) return;
    const comment = typeof spot.comment === 'string' ? spot.comment : '';
    this.#take({ list: 'cluster', spot: { call, freqHz: spot.freq_hz, spotter: spot.spotter, comment, at: Date.now() } });
  }

  onRig(p: unknown): void {
    const r = rigFrom(p);
    if (r) this.rig = { freq: r.freq, mode: r.mode, ptt: r.ptt };
  }

  onMainState(p: unknown): void {
    const s = asMainState(p);
    if (s) this.main = s;
  }

  /** The 1-second step: the clock, and forgetting stations not heard for an hour. */
  tick(now = Date.now()): void {
    this.flush();
    this.now = now;
    this.decoder = forgetOld(this.decoder, now);
    this.skimmer = forgetOld(this.skimmer, now);
    this.cluster = forgetOld(this.cluster, now);
  }

  // ---- the operator ----

  pick(s: ShownEntry, ctrl: boolean): void {
    const payload: BandmapPickPayload = { call: s.entry.call, rfHz: s.entry.rfHz, qsy: ctrl };
    IpcBridge.emit(ZUV_EVENTS.bandmapPick, payload).catch((why) => console.error('bandmap pick', why));
  }

  /** A right click: the station leaves every list on this band. */
  remove(s: ShownEntry): void {
    this.flush();
    const band = bandOf(s.entry.rfHz);
    const keep = (list: readonly BandmapEntry[]) => {
      const next = list.filter((e) => !(e.call === s.entry.call && bandOf(e.rfHz) === band));
      return next.length === list.length ? list : next;
    };
    this.decoder = keep(this.decoder);
    this.skimmer = keep(this.skimmer);
    this.cluster = keep(this.cluster);
  }

  /** "clear": empties the lists whose entries are being shown. */
  clearShown(): void {
    this.flush();
    if (this.split || this.prefs.source !== 'cluster') {
      if (this.skimmerOn) this.skimmer = [];
      else this.decoder = [];
    }
    if (!this.split && this.prefs.source !== 'skim') this.cluster = [];
  }

  /** The shown stations on the radio's panorama, or none. */
  #syncRadio(): void {
    const on = this.prefs.radioSpots && this.rig.freq > 0 && this.tciConnected;
    const list = on ? this.shown.map((s) => radioStation(s, logStore.isDupe(s.entry.call, this.band), this.skimmerOn)) : [];
    this.spotSync.sync(list);
  }

  setPrefs(changes: Partial<BandmapPrefs>): void {
    this.prefs = { ...this.prefs, ...changes };
    writeKey(PREFS_KEY, JSON.stringify(this.prefs));
  }

  /** The scale's drag: the rig frequency at its first report plus the offset, on 10 Hz. */
  drag(offsetHz: number, final: boolean): void {
    if (this.#dragBase === null) this.#dragBase = this.rig.freq;
    const base = this.#dragBase;
    if (final) this.#dragBase = null;
    if (!base) return;
    const hz = Math.round((base + offsetHz) / 10) * 10;
    const centre = final && !this.skimmerOn && !this.split;
    setFreq(hz, centre).catch(() => {});
  }

  // ---- life ----

  /** Starts the window's work; resolves to the function that ends it. */
  async start(): Promise<() => void> {
    const stops: UnlistenFn[] = [];
    let stopped = false;
    // Before the main window has spoken, the conversions use this window's settings.
    setOffsetSource(() => ({ auto: this.main?.offsetAuto ?? settingsStore.offsetAuto, hz: this.main?.offsetHz ?? settingsStore.offsetHz }));
    if (!settingsStore.loaded) settingsStore.load();
    settingsStore.startSettingsSync();
    followCluster();
    loadCountryFile();
    void logStore.startSync();
    logStore.load().catch((why) => console.error('log', why));

    const keep = (p: Promise<UnlistenFn>) => p.then((s) => (stopped ? s() : stops.push(s)), (why) => console.error('bandmap listen', why));
    const on = (event: string, handler: (payload: unknown) => void) => keep(IpcBridge.listen(event, (e) => handler(e.payload)));
    await Promise.all([
      on('signal:spot', (p) => this.onSignalSpot(p)),
      on('signal:retract', (p) => this.onSignalRetract(p)),
      on('skimmer:spot', (p) => this.onSkimmerSpot(p)),
      on('skimmer:retract', (p) => this.onSkimmerRetract(p)),
      on('skimmer:slots', (p) => this.onSkimmerSlots(p)),
      on('cluster:spot', (p) => this.onClusterSpot(p)),
      on(ZUV_EVENTS.bandmapState, (p) => this.onMainState(p)),
      keep(onTciRig((rig) => this.onRig(rig))),
      keep(onTciState((s) => (this.tciConnected = s?.kind === 'connected'))),
    ]);
    tciStatus().then(
      ([status, rig]) => {
        if (status?.kind === 'connected') this.tciConnected = true;
        if (rig && !this.rig.freq) this.onRig(rig);
      },
      () => {},
    );
    IpcBridge.emit(ZUV_EVENTS.bandmapHello, null).catch(() => {});
    const timer = setInterval(() => this.tick(), 1000);
    // A window closed by the system may not take its page down in order: its spots go first.
    const clearSpots = () => {
      this.#radioPace.cancel();
      this.spotSync.clear();
    };
    window.addEventListener('pagehide', clearSpots);

    const stopSpots = $effect.root(() => {
      $effect(() => {
        void [this.prefs.radioSpots, this.rig.freq, this.tciConnected, this.shown, this.skimmerOn, logStore.version];
        this.#radioPace.request();
      });
    });

    return () => {
      stopped = true;
      clearInterval(timer);
      this.#flushPace.cancel();
      this.#radioPace.cancel();
      window.removeEventListener('pagehide', clearSpots);
      stopSpots();
      this.spotSync.clear();
      for (const s of stops.splice(0)) s();
    };
  }
}
