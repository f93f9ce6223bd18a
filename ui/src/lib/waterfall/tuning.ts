// Tuning the radio from the waterfall: the wheel and the arrow keys step the dial; steps of one
// burst add up on a pending target, and the target goes to the radio 40 ms after the burst's first
// step, so at most one command leaves per 40 ms.

export const WHEEL_UNIT = 40;
export const SEND_DELAY_MS = 40;
export const BURST_GAP_MS = 600;

export interface TuneModifiers {
  altKey: boolean;
  shiftKey: boolean;
}

/** 1000 Hz with Alt (Option), 100 Hz with Shift, else 10 Hz. */
export const stepHz = (m: TuneModifiers) => (m.altKey ? 1000 : m.shiftKey ? 100 : 10);

/** The signed change in hertz of a key, or null for a key that does not tune. */
export function keyTune(key: string, m: TuneModifiers): number | null {
  switch (key) {
    case 'PageUp':
      return 1000;
    case 'PageDown':
      return -1000;
    case 'ArrowRight':
      return stepHz(m);
    case 'ArrowLeft':
      return -stepHz(m);
    default:
      return null;
  }
}

export interface WheelLike {
  deltaX: number;
  deltaY: number;
  /** 0 pixels, 1 lines, 2 pages (the DOM's deltaMode). */
  deltaMode: number;
}

/** Adds wheel movement up to whole units of 40; downwards (a positive delta) tunes down. */
export class WheelAccumulator {
  #acc = 0;
  /** Whole steps of this event: negative = down. */
  add(e: WheelLike): number {
    const d = Math.abs(e.deltaY) >= Math.abs(e.deltaX) ? e.deltaY : e.deltaX;
    if (d === 0) return 0;
    this.#acc += e.deltaMode === 0 ? d : Math.sign(d) * WHEEL_UNIT;
    const steps = Math.trunc(this.#acc / WHEEL_UNIT);
    this.#acc -= steps * WHEEL_UNIT;
    return -steps;
  }
}

export interface StepperDeps {
  /** The rig's frequency now (0 while unknown). */
  rigFreq: () => number;
  send: (hz: number) => void;
  now: () => number;
  setTimer: (fn: () => void, ms: number) => unknown;
}

export class FreqStepper {
  #target: number | null = null;
  #lastStepAt = -Infinity;
  #timer: unknown = null;
  #deps: StepperDeps;

  constructor(deps: StepperDeps) {
    this.#deps = deps;
  }

  /** Moves the pending target; a step more than 600 ms after the last starts from the rig's frequency. */
  step(deltaHz: number): void {
    if (deltaHz === 0) return;
    const now = this.#deps.now();
    if (this.#target === null || now - this.#lastStepAt > BURST_GAP_MS) {
      const rig = this.#deps.rigFreq();
      // Nothing to step from until the radio has told its frequency.
      if (!(rig > 0)) return;
      this.#target = rig;
    }
    this.#target += deltaHz;
    this.#lastStepAt = now;
    if (this.#timer === null) {
      this.#timer = this.#deps.setTimer(() => {
        this.#timer = null;
        if (this.#target !== null) this.#deps.send(Math.round(this.#target));
      }, SEND_DELAY_MS);
    }
  }
}
