// The frame rate the waterfall's header shows: frames counted over the last two seconds. Frames
// come in bunches (several in one message of the window's events), so the time between two frames
// says nothing of the rate; a count over a stretch of time does. The count is kept in tenths of a
// second, so a flood of frames costs no memory.

const BUCKET_MS = 100;
const BUCKETS = 20;
/** A rate is shown only once frames have been counted for this long. */
const LEAST_SPAN_MS = 500;

export class FrameRate {
  #counts = new Array<number>(BUCKETS).fill(0);
  /** The tenth of a second the newest bucket stands for. */
  #current = -Infinity;
  #first = Number.NaN;

  /** A frame arrived at `now` (milliseconds). */
  push(now: number): void {
    if (!Number.isFinite(now)) return;
    if (Number.isNaN(this.#first)) this.#first = now;
    this.#advance(now);
    this.#counts[Math.floor(now / BUCKET_MS) % BUCKETS]++;
  }

  /** Frames per second over the last two seconds (0 until half a second has been counted). */
  rate(now: number): number {
    if (Number.isNaN(this.#first) || !Number.isFinite(now)) return 0;
    this.#advance(now);
    const window = (BUCKETS - 1) * BUCKET_MS + (now - Math.floor(now / BUCKET_MS) * BUCKET_MS);
    const span = Math.min(window, now - this.#first);
    if (span < LEAST_SPAN_MS) return 0;
    return (this.#counts.reduce((a, b) => a + b, 0) * 1000) / span;
  }

  /** Empties the buckets that time has passed since the newest one. */
  #advance(now: number): void {
    const bucket = Math.floor(now / BUCKET_MS);
    if (bucket <= this.#current) return;
    const stale = Math.min(BUCKETS, bucket - this.#current);
    for (let i = 1; i <= stale; i++) this.#counts[(bucket - stale + i) % BUCKETS] = 0;
    this.#current = bucket;
  }
}
