// A smoothed power spectrum of the receive audio and the search for the strongest mark/space pair
// near a given mark. The AFC asks it every 250 ms.

const SMOOTHING = 0.15;
const SNR_THRESHOLD_DB = 6;
const NOISE_MARGIN_HZ = 150;
const FLOOR = 1e-30;

export interface ToneEstimate {
  markHz: number;
  snrDb: number;
}

const linear = (db: number) => Math.pow(10, db / 10);

export class ToneEstimator {
  /** Linear power per bin, or null before the first frame. */
  pow: Float64Array | null = null;
  binHz = 0;

  /** Adds one spectrum frame; a frame of another length or bin width starts the average afresh. */
  push(magsDb: ArrayLike<number>, binHz: number): void {
    const n = magsDb.length;
    if (!(binHz > 0) || n === 0) return;
    const pow = this.pow;
    if (!pow || pow.length !== n || this.binHz !== binHz) {
      const fresh = new Float64Array(n);
      for (let i = 0; i < n; i++) fresh[i] = linear(magsDb[i]);
      this.pow = fresh;
      this.binHz = binHz;
      return;
    }
    for (let i = 0; i < n; i++) pow[i] += SMOOTHING * (linear(magsDb[i]) - pow[i]);
  }

  /** The averaged power at an audio frequency, between the two neighbouring bins; 0 outside. */
  at(hz: number): number {
    const pow = this.pow;
    if (!pow || !(this.binHz > 0)) return 0;
    const r = hz / this.binHz;
    const c = Math.floor(r);
    if (c < 0 || c + 1 >= pow.length) return 0;
    const f = r - c;
    return pow[c] * (1 - f) + pow[c + 1] * f;
  }

  /**
   * The mark of the best pair within ±range Hz of `markHz` (shiftHz signed: space minus mark), with
   * its SNR against the median of the surroundings; null when nothing stands 6 dB out.
   */
  estimate(markHz: number, shiftHz: number, range: number): ToneEstimate | null {
    if (!this.pow) return null;
    const pair = (k: number) => Math.min(this.at(markHz + k), this.at(markHz + shiftHz + k));
    let bestK = 0;
    let best = -Infinity;
    for (let k = -range; k <= range; k++) {
      const v = pair(k);
      if (v > best) {
        best = v;
        bestK = k;
      }
    }
    if (!(best > 0)) return null;

    const lo = Math.min(markHz, markHz + shiftHz) - range - NOISE_MARGIN_HZ;
    const hi = Math.max(markHz, markHz + shiftHz) + range + NOISE_MARGIN_HZ;
    const values: number[] = [];
    for (let f = Math.max(0, lo); f <= hi; f += this.binHz) values.push(this.at(f));
    values.sort((a, b) => a - b);
    let noise = values.length ? values[Math.floor(values.length / 2)] : 0;
    if (!(noise > 0)) noise = FLOOR;

    const snr = 10 * Math.log10(Math.max(FLOOR, pair(bestK)) / noise);
    return snr < SNR_THRESHOLD_DB ? null : { markHz: markHz + bestK, snrDb: snr };
  }
}
