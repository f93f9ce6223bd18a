// Sets the radio's receive filter for RTTY. SIMPLEX (DIGL): a narrow filter between the receive
// tones that follows them, or USER (width 0), the radio's own wide filter. SPLIT UP (DIGU): a window
// of 3 to 12.5 kHz above the dial, for which the radio goes to DIGU with its DIGU offset made equal
// to the DIGL carrier offset; the old DIGU offset is given back afterwards (and by the back end,
// should the connection or the program end first). Also the AGC, and the default filter after a
// band change.

import { both, type Said } from '../stores/said';
import type { TciRigState } from '../ipc/types';
import { carrierOffset, radioDiguOffset, reportRadioOffsets } from '../freq/rigFrequencyModel';
import type { SpanStore } from './spanStore.svelte';
import {
  BAND_SETTLE_MS,
  DEFAULT_SPAN,
  DEFAULT_USER_FILTER,
  DEFAULT_WIDTH,
  DIGU_FIX_INTERVAL_MS,
  REAPPLY_MS,
  SPLIT_GUARD_HZ,
  WIDE_MINIMUM_HZ,
  agcGainOf,
  centredFilter,
  closeEnough,
  isSplitWidth,
  spanFor,
  splitFilter,
} from './filterRules';

export type Rig = Pick<TciRigState, 'freq' | 'mode' | 'filter_lo' | 'filter_hi'> & Partial<TciRigState>;

/** What the controller needs of the tone store. */
export interface ToneControl {
  readonly markHz: number;
  readonly spaceHz: number;
  readonly txMarkHz: number;
  setUpper(upper: boolean): unknown;
  setRxMark(hz: number): unknown;
}

export interface FilterDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  tones: ToneControl;
  span: SpanStore;
  now: () => number;
}

const known = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export class RxFilterController {
  width = $state(0);
  lastError = $state<Said | null>(null);
  wide: [number, number] | null = null;
  sent: [number, number] | null = null;
  savedDigu: number | null = null;
  diguFixAt = 0;
  gen = 0;
  switching = false;
  #reapplyTimers: ReturnType<typeof setTimeout>[] = [];
  #lastBand: string | null = null;
  #bandTimer: ReturnType<typeof setTimeout> | null = null;
  #deps: FilterDeps;

  constructor(deps: FilterDeps) {
    this.#deps = deps;
  }

  get splitMode(): boolean {
    return isSplitWidth(this.width);
  }

  // ---- radio texts ----

  async raw(text: string): Promise<void> {
    try {
      await this.#deps.invoke('tci_send', { raw: text });
      this.lastError = null;
    } catch (why) {
      this.lastError = String(why);
    }
  }

  send(lo: number, hi: number): Promise<void> {
    this.sent = [lo, hi];
    return this.raw(`rx_filter_band:0,${lo},${hi};`);
  }

  setAgc(mode: 'normal' | 'fast' | 'off'): Promise<void> {
    return this.raw(`agc_mode:0,${mode};`);
  }

  async setAgcGain(db: unknown): Promise<void> {
    const n = agcGainOf(db);
    if (n !== null) await this.raw(`agc_gain:0,${n};`);
  }

  async sideband(upper: boolean, alsoTones = true): Promise<void> {
    try {
      await this.#deps.invoke('set_sideband', { upper });
      this.lastError = null;
    } catch (why) {
      this.lastError = String(why);
    }
    if (alsoTones) await this.#deps.tones.setUpper(upper);
  }

  // ---- DIGU offset for split ----

  async diguForSplit(): Promise<void> {
    const t = carrierOffset('digl');
    if (!(t > 0)) return;
    const a = radioDiguOffset();
    if (a === t) return;
    if (this.savedDigu === null && a !== null) this.savedDigu = a;
    if (this.savedDigu !== null) this.#deps.invoke('set_digu_restore', { value: this.savedDigu }).catch(() => {});
    await this.raw(`digu_offset:${t};`);
    reportRadioOffsets(undefined, t);
  }

  async diguRestore(): Promise<void> {
    if (this.savedDigu === null) return;
    const t = this.savedDigu;
    this.savedDigu = null;
    await this.raw(`digu_offset:${t};`);
    reportRadioOffsets(undefined, t);
    this.#deps.invoke('set_digu_restore', { value: null }).catch(() => {});
  }

  // ---- filter and span of a width ----

  applySpan(width: number): void {
    this.#deps.span.span = spanFor(width, this.#deps.span.span);
  }

  async applyFilter(width: number): Promise<void> {
    if (isSplitWidth(width)) {
      const [lo, hi] = splitFilter(carrierOffset('digu'), width);
      await this.send(lo, hi);
    } else if (width === 0) {
      const [lo, hi] = this.wide ?? DEFAULT_USER_FILTER;
      await this.send(lo, hi);
    } else {
      await this.centre(this.#deps.tones.markHz, this.#deps.tones.spaceHz, true);
    }
  }

  async centre(markHz: number, spaceHz: number, force: boolean): Promise<void> {
    if (this.width === 0 || this.splitMode) return;
    const want = centredFilter(markHz, spaceHz, this.width);
    if (!force && closeEnough(this.sent, want)) return;
    await this.send(want[0], want[1]);
  }

  /** Called whenever the rig state or the receive tones change: a narrow filter follows the tones. */
  follow(_rig: Rig | null, markHz: number, spaceHz: number, force = false): Promise<void> {
    if (this.switching) return Promise.resolve();
    return this.centre(markHz, spaceHz, force);
  }

  // ---- width changes ----

  async setWidth(width: number, _rig?: Rig | null): Promise<void> {
    const r = ++this.gen;
    for (const t of this.#reapplyTimers) clearTimeout(t);
    this.#reapplyTimers = [];
    const wasSplit = this.splitMode;
    const toSplit = isSplitWidth(width);
    const changed = wasSplit !== toSplit;
    this.switching = true;
    this.width = width;
    this.sent = null;
    this.applySpan(width);
    if (changed) {
      if (toSplit) await this.diguForSplit();
      else await this.diguRestore();
      await this.sideband(toSplit);
      if (!toSplit) await this.#deps.tones.setRxMark(this.#deps.tones.txMarkHz);
    }
    if (this.gen !== r) return;
    await this.applyFilter(width);
    if (this.gen === r) this.switching = false;
    // The radio's own mode switch may reset the filter after the first texts: say it again.
    for (const ms of REAPPLY_MS) {
      this.#reapplyTimers.push(
        setTimeout(async () => {
          if (this.gen !== r) return;
          if (changed) {
            if (toSplit) await this.diguForSplit();
            await this.sideband(toSplit, false);
          }
          if (this.gen !== r) return;
          this.applySpan(width);
          this.sent = null;
          await this.applyFilter(width);
        }, ms),
      );
    }
  }

  async simplex(width: number, rig?: Rig | null): Promise<void> {
    if (!this.splitMode) await this.sideband(false);
    await this.setWidth(width, rig);
  }

  async resetToDefault(rig?: Rig | null): Promise<void> {
    if (!this.splitMode) await this.sideband(false);
    await this.setWidth(DEFAULT_WIDTH, rig);
    this.#deps.span.span = DEFAULT_SPAN;
  }

  /** A waterfall span button in split mode chooses the split window; otherwise only the span. */
  async setSplitSpan(span: number, rig?: Rig | null): Promise<void> {
    const w = span - SPLIT_GUARD_HZ;
    if (this.splitMode && isSplitWidth(w)) await this.setWidth(w, rig);
    else this.#deps.span.span = span;
  }

  // ---- rig updates ----

  observe(rig: Rig | null): void {
    if (!rig) return;
    if (this.splitMode && !this.switching) {
      const c = carrierOffset('digl');
      const digu = radioDiguOffset();
      const now = this.#deps.now();
      if (c > 0 && digu !== null && digu !== c && now - this.diguFixAt > DIGU_FIX_INTERVAL_MS) {
        this.diguFixAt = now;
        void this.diguForSplit();
      }
    }
    if (this.width === 0 && String(rig.mode ?? '').toLowerCase() !== 'digu') {
      if (known(rig.filter_lo) && known(rig.filter_hi) && rig.filter_hi - rig.filter_lo >= WIDE_MINIMUM_HZ) {
        this.wide = [rig.filter_lo, rig.filter_hi];
      }
    }
  }

  /** After a band change the filter goes back to SIMPLEX 500 once the radio has stayed there 1 s. */
  watchBand(band: string | null | undefined, rig: Rig | null): void {
    if (!band || band === '—' || band === '?') return;
    if (this.#lastBand === null || this.#lastBand === band) {
      this.#lastBand = band;
      return;
    }
    this.#lastBand = band;
    if (this.#bandTimer) clearTimeout(this.#bandTimer);
    this.#bandTimer = setTimeout(() => {
      this.#bandTimer = null;
      void this.resetToDefault(rig);
    }, BAND_SETTLE_MS);
  }

  /** A radio that narrows the split window: the waterfall shows what it really gets. */
  checkSplitClamp(rig: Rig | null): void {
    if (!rig || !this.splitMode || this.switching || !this.sent) return;
    const { filter_lo: lo, filter_hi: hi } = rig;
    if (!known(lo) || !known(hi)) return;
    if (Math.abs(lo - this.sent[0]) > 20 || !(hi < this.sent[1] - 100)) return;
    const w = Math.round((hi - lo) / 100) * 100;
    const span = this.#deps.span;
    if (w > 0 && Math.abs(span.span - w) > 50) {
      span.span = w;
      const k = ((hi - lo) / 1000).toFixed(1);
      this.lastError = both(`la radio limita il filtro a ${k} kHz`, `radio limits the filter to ${k} kHz`);
    }
  }
}
