// A job that runs at most once per interval: at once after a quiet spell, else as soon as the
// interval since its last run is over. Requests in between ride along with that run, so a burst of
// thousands of requests costs a handful of runs.

export interface PaceClock {
  now: () => number;
  after: (run: () => void, ms: number) => unknown;
  cancel: (timer: unknown) => void;
}

const realClock: PaceClock = {
  now: () => performance.now(),
  after: (run, ms) => setTimeout(run, ms),
  cancel: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export class Pace {
  #last = -Infinity;
  #timer: unknown = null;

  constructor(
    readonly intervalMs: number,
    private readonly job: () => void,
    private readonly clock: PaceClock = realClock,
  ) {}

  request(): void {
    if (this.#timer !== null) return;
    const wait = this.#last + this.intervalMs - this.clock.now();
    if (wait <= 0) this.run();
    else this.#timer = this.clock.after(() => this.run(), wait);
  }

  /** Runs the job now; a run that was waiting is not run again. */
  run(): void {
    this.cancel();
    this.#last = this.clock.now();
    this.job();
  }

  cancel(): void {
    if (this.#timer !== null) this.clock.cancel(this.#timer);
    this.#timer = null;
  }
}
