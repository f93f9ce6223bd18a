// The operator's RTTY tones in the main window: receive and transmit mark, shift, baud, REV and the
// radio's sideband. Every change sends the finished mark and space tones to the back end
// (set_rtty_config); the reverse and sideband logic lives only here.

import { IpcBridge } from '../ipc/bridge';
import {
  HAM_BAUD,
  HAM_MARK_HZ,
  HAM_SHIFT_HZ,
  clampMark,
  isHamStandard,
  isInverted,
  isSplit,
  spaceOf,
  tonesFromConfig,
  type RttyConfigReply,
} from '../rtty/toneRules';

export interface ToneDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
}

const realDeps: ToneDeps = { invoke: (cmd, args) => IpcBridge.invoke(cmd, args) };

export class RttyToneStore {
  markHz = $state(HAM_MARK_HZ);
  txMarkHz = $state(HAM_MARK_HZ);
  shiftHz = $state(HAM_SHIFT_HZ);
  baud = $state(HAM_BAUD);
  reverse = $state(false);
  upper = $state(false);
  /** True while a set_rtty_config call is under way. */
  syncing = $state(false);

  #deps: ToneDeps;

  constructor(deps: Partial<ToneDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  get inverted(): boolean {
    return isInverted(this);
  }
  get spaceHz(): number {
    return spaceOf(this.markHz, this.shiftHz, this.inverted);
  }
  get txSpaceHz(): number {
    return spaceOf(this.txMarkHz, this.shiftHz, this.inverted);
  }
  get split(): boolean {
    return isSplit(this);
  }
  get isHamStandard(): boolean {
    return isHamStandard(this);
  }

  /**
   * Takes the back end's parameters once; sends nothing back. The sideband the back end holds, which
   * its tones were made for, becomes the store's sideband, so REV reads as the operator left it
   * whether or not a radio is connected.
   */
  async load(): Promise<void> {
    try {
      const reply = (await this.#deps.invoke('get_rtty_config')) as RttyConfigReply;
      if (typeof reply.upper === 'boolean') this.upper = reply.upper;
      const t = tonesFromConfig(reply, this.upper);
      this.markHz = t.markHz;
      this.txMarkHz = t.txMarkHz;
      this.shiftHz = t.shiftHz;
      this.baud = t.baud;
      this.reverse = t.reverse;
    } catch (why) {
      console.error('get_rtty_config failed', why);
    }
  }

  /** Receive and transmit mark together (transceive). */
  async setMark(hz: number): Promise<void> {
    this.markHz = clampMark(hz);
    this.txMarkHz = this.markHz;
    await this.sync();
  }

  /** Only the receive mark: a split when it moves more than 2 Hz from the transmit mark. */
  async setRxMark(hz: number): Promise<void> {
    this.markHz = clampMark(hz);
    await this.sync();
  }

  async setShift(hz: number): Promise<void> {
    this.shiftHz = hz;
    await this.sync();
  }

  async setBaud(baud: number): Promise<void> {
    this.baud = baud;
    await this.sync();
  }

  async setReverse(on: boolean): Promise<void> {
    this.reverse = on;
    await this.sync();
  }

  /** The radio's sideband, from the filter controller; only a change is sent. */
  async setUpper(on: boolean): Promise<void> {
    if (on === this.upper) return;
    this.upper = on;
    await this.sync();
  }

  async setHamStandard(): Promise<void> {
    this.markHz = HAM_MARK_HZ;
    this.txMarkHz = HAM_MARK_HZ;
    this.shiftHz = HAM_SHIFT_HZ;
    this.baud = HAM_BAUD;
    this.reverse = false;
    await this.sync();
  }

  /** Sends the current tones; each change sends its own full set, the last to arrive wins. */
  async sync(): Promise<void> {
    this.syncing = true;
    try {
      await this.#deps.invoke('set_rtty_config', {
        markHz: this.markHz,
        spaceHz: this.spaceHz,
        baud: this.baud,
        txMarkHz: this.txMarkHz,
        txSpaceHz: this.txSpaceHz,
      });
    } catch (why) {
      console.error('set_rtty_config failed', why);
    } finally {
      this.syncing = false;
    }
  }
}

export const toneStore = new RttyToneStore();
