// One clock for what the main window draws while it receives: the waterfall rows, the spectrum
// line, the tuning scope, the receive panes' text and the spectrum's peak ticks change together, on
// one animation frame, at most once per DRAW_INTERVAL_MS. Every repaint of the window costs a fixed
// price on top of its area (in the web view and in the program that shows it), whatever was drawn:
// one repaint for all of them instead of one for each of the ~47 frames a second of every stream
// and one for each decoded character. Nothing is lost: whatever arrived meanwhile is shown at the next tick. A hidden page
// has no animation frames: what waits is shown when it is seen again.

/**
 * At most 20 pictures a second (about 17 with the wait for the animation frame): the waterfall
 * moves one or two rows at a time at its default speed (a row per two of the radio's 46.875 frames
 * a second), and each picture costs the window one repaint.
 */
export const DRAW_INTERVAL_MS = 50;

export interface ClockDeps {
  now: () => number;
  frame: (run: () => void) => void;
  after: (run: () => void, ms: number) => void;
}

const browserDeps = (): ClockDeps => ({
  now: () => performance.now(),
  frame: (run) => requestAnimationFrame(() => run()),
  after: (run, ms) => setTimeout(run, ms),
});

export class DrawClock {
  #jobs = new Set<() => void>();
  #last = -Infinity;
  #waiting = false;
  #deps: ClockDeps | null;

  constructor(deps?: ClockDeps) {
    this.#deps = deps ?? null;
  }

  /** Runs `job` at the next tick; a job asked for twice before the tick runs once. */
  request(job: () => void): void {
    this.#jobs.add(job);
    if (this.#waiting) return;
    const deps = (this.#deps ??= typeof requestAnimationFrame === 'undefined' ? null : browserDeps());
    // Without animation frames (no page to draw in) the job runs at once.
    if (!deps) {
      this.#jobs.delete(job);
      job();
      return;
    }
    this.#waiting = true;
    const wait = this.#last + DRAW_INTERVAL_MS - deps.now();
    if (wait > 0) deps.after(() => deps.frame(() => this.#tick()), wait);
    else deps.frame(() => this.#tick());
  }

  #tick(): void {
    this.#waiting = false;
    this.#last = this.#deps!.now();
    const jobs = [...this.#jobs];
    this.#jobs.clear();
    for (const job of jobs) {
      try {
        job();
      } catch (e) {
        console.error('waterfall drawing', e);
      }
    }
  }
}

/** The main window's clock. */
export const drawClock = new DrawClock();
