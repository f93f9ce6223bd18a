import { describe, expect, it } from 'vitest';
import { FreqStepper, WheelAccumulator, keyTune } from './tuning';
import { autoTune, findPeaks, snapToPeak, type Peak } from './peaks';
import { afcMove, afcReference, snapBackAfterTx } from './afc';
import { ToneEstimator } from '../rtty/toneEstimator';
import { audioAt, positionOf, viewGeometry } from './geometry';
import { autoDb, columnPlan, paintRow, RowMerger } from './rows';
import { colourIndex, paletteTable } from './palette';
import { paletteOf, resolutionOf, specScaleOf, spectrumHeight, splitOf, totalOf } from './storage';
import { LevelScale, gridStep, scaleTarget } from './spectrumLine';
import { DRAW_INTERVAL_MS, DrawClock } from '../windows/drawClock';
import { spanLabel, splitWidthLabel } from './labels';
import { ScopePainter, bandOf } from './scope';
import { RowRing } from './ring';

/** A stepper on a fake clock: `at(ms)` moves time and runs the timers that are due. */
function stepperAt(rigFreq: number) {
  let now = 0;
  const timers: { at: number; fn: () => void }[] = [];
  const sent: number[] = [];
  const stepper = new FreqStepper({
    rigFreq: () => rigFreq,
    send: (hz) => sent.push(hz),
    now: () => now,
    setTimer: (fn, ms) => timers.push({ at: now + ms, fn }),
  });
  const at = (ms: number) => {
    now = ms;
    for (const t of timers.splice(0)) (t.at <= now ? t.fn() : timers.push(t));
  };
  return { stepper, sent, at, setRig: (hz: number) => (rigFreq = hz) };
}

const wheel = (deltaY: number, deltaMode = 0) => ({ deltaX: 0, deltaY, deltaMode });

describe('wheel and key tuning', () => {
  it('turns five 100-pixel steps within 40 ms into one set_freq of 7039880, keeping the remainder', () => {
    const { stepper, sent, at } = stepperAt(7_040_000);
    const acc = new WheelAccumulator();
    for (let t = 0; t < 5; t++) {
      at(t * 5);
      stepper.step(acc.add(wheel(100)) * 10);
    }
    at(39);
    expect(sent).toEqual([]);
    at(40);
    expect(sent).toEqual([7_039_880]);
    // The remainder of 20 pixels waits: 20 more make the next step.
    at(100);
    stepper.step(acc.add(wheel(20)) * 10);
    at(200);
    expect(sent).toEqual([7_039_880, 7_039_870]);
  });

  it('sends at most one command per 40 ms while a slow burst continues from its target, and starts again from the rig after a pause', () => {
    const { stepper, sent, at, setRig } = stepperAt(7_040_000);
    for (let t = 0; t <= 500; t += 100) {
      at(t);
      stepper.step(10);
    }
    at(540);
    expect(sent).toEqual([7_040_010, 7_040_020, 7_040_030, 7_040_040, 7_040_050, 7_040_060]);
    setRig(14_080_000);
    at(1200);
    stepper.step(-100);
    at(1240);
    expect(sent.at(-1)).toBe(14_079_900);
  });

  it('counts line and page wheel events as one unit each, uses the larger axis, and steps by the modifiers', () => {
    const acc = new WheelAccumulator();
    expect(acc.add(wheel(3, 1))).toBe(-1);
    expect(acc.add(wheel(-1, 2))).toBe(1);
    expect(acc.add({ deltaX: -80, deltaY: 10, deltaMode: 0 })).toBe(2);
    const plain = { altKey: false, shiftKey: false };
    expect([keyTune('PageUp', plain), keyTune('PageDown', plain), keyTune('ArrowRight', plain), keyTune('Enter', plain)]).toEqual([1000, -1000, 10, null]);
    expect(keyTune('ArrowLeft', { altKey: false, shiftKey: true })).toBe(-100);
    expect(keyTune('ArrowRight', { altKey: true, shiftKey: true })).toBe(1000);
  });

  it('does not tune while the radio has not told its frequency', () => {
    const { stepper, sent, at } = stepperAt(0);
    stepper.step(10);
    at(100);
    expect(sent).toEqual([]);
  });
});

const peak = (hz: number, level: number): Peak => ({ hz, bin: Math.round(hz / 11.71875), level });

describe('peaks and Auto-tune', () => {
  it('picks 170 for peaks 168 Hz apart and 425 for peaks 430 Hz apart', () => {
    const level = () => -30;
    expect(autoTune([peak(2125, -20), peak(2293, -21)], level)).toEqual({ shift: 170, low: 2125, high: 2293 });
    expect(autoTune([peak(1500, -20), peak(1930, -20)], level)!.shift).toBe(425);
    expect(autoTune([peak(1500, -20), peak(2500, -20)], level)).toBe(null);
  });

  it('prefers the strongest ranks and equal levels', () => {
    const levels: Record<number, number> = { 1000: -10, 1170: -40, 2000: -20, 2170: -20 };
    const got = autoTune([peak(1000, -10), peak(2000, -20), peak(2170, -20), peak(1170, -40)], (hz) => levels[hz]);
    expect([got!.low, got!.high]).toEqual([2000, 2170]);
  });

  it('finds local maxima 7 dB over the mean, strongest first, refined between bins', () => {
    const avg = new Array(200).fill(-100);
    avg[50] = -40;
    avg[51] = -40;
    avg[120] = -30;
    avg[119] = -50;
    avg[121] = -50;
    avg[3] = 0; // too near the edge to count
    const got = findPeaks(avg, 10);
    expect(got.map((p) => p.bin)).toEqual([120]);
    expect(got[0].hz).toBeCloseTo(1200);
    avg[51] = -45;
    const two = findPeaks(avg, 10);
    expect(two.map((p) => p.bin)).toEqual([120, 50]);
    expect(two[1].hz).toBeGreaterThan(500);
    expect(two[1].hz).toBeLessThan(505);
  });

  it('snaps a click onto a strong carrier 100 Hz away but not one 200 Hz away', () => {
    const b = 48000 / 4096;
    const raw = new Array(2048).fill(-100);
    raw[Math.round(2100 / b)] = -10;
    expect(snapToPeak(2000, raw, b)).toBeCloseTo(Math.round(2100 / b) * b);
    expect(snapToPeak(1900, raw, b)).not.toBeCloseTo(Math.round(2100 / b) * b);
    expect(snapToPeak(1900, null, b)).toBe(1900);
  });
});

/** One averaged spectrum with an RTTY pair whose mark is at `markHz`. */
function spectrumWithPair(markHz: number, shift = 170): number[] {
  const bin = 48000 / 16384;
  const mags: number[] = [];
  for (let k = 0; k < 5325; k++) {
    const hz = k * bin;
    const tone = (f: number) => Math.max(0, 1 - Math.abs(hz - f) / (2 * bin));
    mags.push(-90 + 70 * Math.max(tone(markHz), tone(markHz + shift)));
  }
  return mags;
}

describe('AFC', () => {
  const bin = 48000 / 16384;

  it('follows a pair drifting up from the transmit mark, step by step, leaving the transmit mark alone', () => {
    const tones = { markHz: 2125, txMarkHz: 2125, spaceHz: 2295 };
    for (let drift = 0; drift <= 30; drift += 3) {
      const est = new ToneEstimator();
      est.push(spectrumWithPair(2125 + drift), bin);
      const move = afcMove(tones, est.estimate(afcReference(tones, false), tones.spaceHz - tones.markHz, 40), false, false);
      if (move) {
        expect(move.kind).toBe('rxMark');
        tones.markHz = move.hz;
        tones.spaceHz = move.hz + 170;
      }
    }
    expect(Math.abs(tones.markHz - 2155)).toBeLessThanOrEqual(2);
    expect(tones.txMarkHz).toBe(2125);
  });

  it('leaves a station 100 Hz away alone, does nothing while transmitting, moves both marks with NET', () => {
    const tones = { markHz: 2125, txMarkHz: 2125, spaceHz: 2295 };
    const far = new ToneEstimator();
    far.push(spectrumWithPair(2225), bin);
    expect(far.estimate(2125, 170, 40)).toBe(null);
    const near = new ToneEstimator();
    near.push(spectrumWithPair(2155), bin);
    const found = near.estimate(2125, 170, 40);
    expect(afcMove(tones, found, true, false)).toBe(null);
    expect(afcMove(tones, found, false, true)!.kind).toBe('mark');
    expect(afcMove(tones, { markHz: 2127, snrDb: 20 }, false, false)).toBe(null);
  });

  it('snaps the receive mark back after a transmission, only in SIMPLEX without NET', () => {
    const t = { markHz: 2150, txMarkHz: 2125, spaceHz: 2320 };
    expect(snapBackAfterTx(t, true, false, true, false, false)).toBe(2125);
    expect(snapBackAfterTx(t, true, false, true, true, false)).toBe(null);
    expect(snapBackAfterTx(t, true, false, true, false, true)).toBe(null);
    expect(snapBackAfterTx(t, false, false, true, false, false)).toBe(null);
    expect(afcReference(t, true)).toBe(2150);
  });
});

describe('view geometry', () => {
  it('shows 3125 Hz at the left and 1125 Hz at the right in DIGL with the offset 2125 and a 2 kHz span', () => {
    const v = viewGeometry({ carrierOffset: 2125, span: 2000, splitMode: false, txMarkHz: 2125, txSpaceHz: 2295, lowerSideband: true });
    expect([audioAt(v, 0), audioAt(v, 0.5), audioAt(v, 1)]).toEqual([3125, 2125, 1125]);
    expect(positionOf(v, 2295)).toBeCloseTo(41.5);
  });

  it('starts 250 Hz below the dial in split mode and centres on the transmit tones without an offset', () => {
    const split = viewGeometry({ carrierOffset: 2125, span: 10250, splitMode: true, txMarkHz: 2125, txSpaceHz: 1955, lowerSideband: false });
    expect([audioAt(split, 0), audioAt(split, 1)]).toEqual([1875, 12125]);
    const usb = viewGeometry({ carrierOffset: 0, span: 1000, splitMode: false, txMarkHz: 2125, txSpaceHz: 2295, lowerSideband: false });
    expect(usb.centre).toBe(2210);
  });

  it('maps columns to bins: maxima when a column holds several bins, interpolation when it holds less than one, black outside', () => {
    const v = viewGeometry({ carrierOffset: 0, span: 100, splitMode: false, txMarkHz: 50, txSpaceHz: 50, lowerSideband: false });
    // Audio 0..100 Hz on 4 columns of 25 Hz, bins of 10 Hz: each column the maximum of its bins.
    const wide = columnPlan(v, 4, 8, 10);
    expect(Array.from(wide.lo)).toEqual([0, 2, 5, 7]);
    expect(Array.from(wide.hi)).toEqual([2, 4, 7, 7]);
    const out = new Uint32Array(4);
    const table = paletteTable('sdr');
    paintRow(out, wide, [0, -90, -90, -90, -90, -90, -90, -90], table, -90, 0, 'sdr');
    expect([out[0], out[1]]).toEqual([table[255], table[0]]);
    const narrow = columnPlan(v, 200, 8, 10);
    expect(narrow.interpolate).toBe(true);
    expect(narrow.pos[199]).toBe(-1);
  });
});

describe('colours and levels', () => {
  it('builds 256 opaque colours from the stops and maps levels between noise and red', () => {
    const sdr = paletteTable('sdr');
    expect([sdr[0], sdr[255]]).toEqual([(0xff000000 | (30 << 16)) >>> 0, (0xff000000 | 225) >>> 0]);
    expect(paletteTable('viridis')[255]).toBe((0xff000000 | (37 << 16) | (231 << 8) | 253) >>> 0);
    expect([colourIndex(-100, -90, 0, 'sdr'), colourIndex(-45, -90, 0, 'sdr'), colourIndex(5, -90, 0, 'sdr')]).toEqual([0, 127, 255]);
    expect(colourIndex(-45, -90, 0, 'viridis')).toBe(127);
    expect(colourIndex(-20, -30, -30, 'sdr')).toBe(255);
  });

  it('sets Auto dB from the percentile of the samples, or from the extremes with viridis or few samples', () => {
    const samples = Array.from({ length: 100 }, (_, i) => -100 + i * 0.2);
    expect(autoDb({ min: -100, max: -80.2, mean: -90, samples }, 'sdr')).toEqual({ noise: -102, red: -66 });
    expect(autoDb({ min: -100, max: -80.2, mean: -90, samples }, 'viridis')).toEqual({ noise: -105, red: -75 });
    expect(autoDb({ min: Infinity, max: -Infinity, mean: NaN, samples: [] }, 'sdr')).toBe(null);
  });

  it('merges `speed` frames into one row by their maxima', () => {
    const m = new RowMerger();
    expect(m.add([1, 5], 2)).toBe(null);
    expect(Array.from(m.add([3, 2], 2)!)).toEqual([3, 5]);
    expect(Array.from(m.add([7, 7], 1)!)).toEqual([7, 7]);
    // A new row starts afresh: the maxima of the row before do not leak into it.
    m.add([1, 1], 2);
    expect(Array.from(m.add([0, 2], 2)!)).toEqual([1, 2]);
  });

  it('scales the spectrum line under the 30th percentile and over the top', () => {
    const levels = Array.from({ length: 10 }, (_, i) => -100 + i);
    expect(scaleTarget(levels, [], 0, 1)).toEqual({ low: -101, high: -67 });
    expect(scaleTarget(levels, [], 5, 2)!.high).toBeCloseTo(-96 + 14.5);
    expect(scaleTarget([-200, -200, -90], [], 0, 1)).toBe(null);
    // Two frames drawn in one redraw move the scale as far as two redraws would have.
    const once = new LevelScale();
    const twice = new LevelScale();
    const target = { low: -90, high: -30 };
    once.follow(target, 2);
    twice.follow(target);
    twice.follow(target);
    expect(once.low).toBeCloseTo(twice.low, 9);
    expect(once.high).toBeCloseTo(twice.high, 9);
    expect([gridStep(1000), gridStep(2000), gridStep(3000), gridStep(12750)]).toEqual([100, 250, 500, 1000]);
  });
});

describe('stored view', () => {
  it('reads out-of-range and unreadable values as the defaults', () => {
    expect([paletteOf('viridis'), paletteOf('VIRIDIS'), resolutionOf('16384'), resolutionOf('4096')]).toEqual(['viridis', 'sdr', 16384, 8192]);
    expect([totalOf('50'), totalOf('500'), totalOf(null), splitOf('30'), splitOf('400')]).toEqual([340, 500, 340, 110, 400]);
    expect(spectrumHeight(400, 340)).toBe(280);
    expect(specScaleOf('{"n":99,"g":0.5}')).toEqual({ n: 30, g: 1 });
    expect(specScaleOf('nonsense')).toEqual({ n: 0, g: 1.2 });
  });

  it('labels spans and split widths', () => {
    expect([spanLabel(500), spanLabel(1000), spanLabel(3250), spanLabel(12750), splitWidthLabel(7500)]).toEqual(['500 Hz', '1 kHz', '3.25 kHz', '12.75 kHz', '7.5K']);
  });
});

describe('tuning scope', () => {
  it('scales to the largest excursion at once and decays slowly; strokes each band once', () => {
    const calls: string[] = [];
    const ctx = {
      fillStyle: '',
      strokeStyle: '',
      lineWidth: 0,
      fillRect: () => calls.push('fill'),
      beginPath: () => {},
      moveTo: () => {},
      lineTo: () => {},
      stroke: () => calls.push('stroke'),
    };
    const p = new ScopePainter();
    p.draw(ctx as never, [], []);
    expect(calls).toEqual([]);
    p.draw(ctx as never, [0, 1, 0, -1], [0, 0, 0.1, 0]);
    expect(p.level).toBe(1);
    p.draw(ctx as never, [0, 0.5], [0, 0]);
    expect(p.level).toBeCloseTo(0.975);
    expect([bandOf(0), bandOf(0.59), bandOf(0.6), bandOf(1)]).toEqual([0, 2, 3, 4]);
  });
});

describe('the picture as a ring of rows', () => {
  /** The picture as the canvas shows it, line by line: scrolled down by each row, the new one on top. */
  function scrolled(height: number, rowH: number, rows: number[]): (number | null)[] {
    let lines: (number | null)[] = new Array(height).fill(null);
    for (const r of rows) lines = [...new Array(rowH).fill(r), ...lines].slice(0, height);
    return lines;
  }

  /** The same rows written into a ring and shown through its pieces. */
  function throughRing(height: number, rowH: number, rows: number[]): (number | null)[] {
    const ring = new RowRing(height, rowH);
    const store: (number | null)[] = new Array(ring.height).fill(null);
    for (const r of rows) {
      const at = ring.advance();
      for (let y = 0; y < rowH; y++) store[at + y] = r;
    }
    const shown: (number | null)[] = new Array(height).fill(undefined);
    for (const p of ring.pieces(height)) for (let y = 0; y < p.lines; y++) shown[p.to + y] = store[p.from + y];
    return shown;
  }

  it('shows the same picture as scrolling the canvas, across many turns of the ring', () => {
    for (const [height, rowH] of [
      [5, 1],
      [7, 2],
      [8, 2],
      [230, 1],
      [231, 3],
    ]) {
      for (const count of [0, 1, 3, height, 2 * height + 1, 5 * height + 7]) {
        const rows = Array.from({ length: count }, (_, i) => i + 1);
        expect(throughRing(height, rowH, rows), `${height}/${rowH} after ${count} rows`).toEqual(scrolled(height, rowH, rows));
      }
    }
  });

  it('rounds its height up to whole rows and shows at most two pieces', () => {
    const ring = new RowRing(7, 2);
    expect(ring.height).toBe(8);
    for (let i = 0; i < 11; i++) {
      ring.advance();
      const pieces = ring.pieces(7);
      expect(pieces.length).toBeLessThanOrEqual(2);
      expect(pieces.reduce((n, p) => n + p.lines, 0)).toBe(7);
    }
  });
});

describe('the drawing clock', () => {
  /** A clock on a fake time line: animation frames come every 16 ms, timers when due. */
  function fakeClock() {
    let now = 0;
    let frames: (() => void)[] = [];
    const timers: { at: number; run: () => void }[] = [];
    const clock = new DrawClock({
      now: () => now,
      frame: (run) => frames.push(run),
      after: (run, ms) => timers.push({ at: now + ms, run }),
    });
    const advance = (ms: number) => {
      for (const end = now + ms; now < end; ) {
        now = Math.min(end, Math.floor(now / 16) * 16 + 16);
        for (const t of timers.splice(0)) (t.at <= now ? t.run() : timers.push(t));
        if (now % 16 === 0) for (const f of frames.splice(0)) f();
      }
    };
    return { clock, advance, now: () => now };
  }

  it('draws the jobs asked for meanwhile once, together, and no sooner than the interval after the last tick', () => {
    const { clock, advance, now } = fakeClock();
    const ticks: number[] = [];
    const runs: string[] = [];
    const rows = () => (runs.push('rows'), ticks.push(now()));
    const scope = () => runs.push('scope');
    clock.request(rows);
    clock.request(scope);
    clock.request(rows);
    advance(16);
    expect(runs).toEqual(['rows', 'scope']);
    // Frames keep coming every ~21 ms; the next ticks wait for the interval.
    for (let t = 0; t < 10; t++) {
      clock.request(rows);
      clock.request(scope);
      advance(21);
    }
    advance(100);
    for (let i = 1; i < ticks.length; i++) expect(ticks[i] - ticks[i - 1]).toBeGreaterThanOrEqual(DRAW_INTERVAL_MS);
    // Nothing asked for is left behind: the last request was drawn.
    expect(runs.at(-1)).toBe('scope');
    expect(runs.filter((r) => r === 'rows').length).toBe(ticks.length);
  });

  it('runs a job at once where there are no animation frames to wait for', () => {
    const runs: string[] = [];
    new DrawClock().request(() => runs.push('text'));
    expect(runs).toEqual(['text']);
  });

  it('keeps drawing when a job fails', () => {
    const { clock, advance } = fakeClock();
    const runs: string[] = [];
    const error = console.error;
    console.error = () => {};
    try {
      clock.request(() => {
        throw new Error('broken');
      });
      clock.request(() => runs.push('scope'));
      advance(16);
      clock.request(() => runs.push('rows'));
      advance(DRAW_INTERVAL_MS + 20);
    } finally {
      console.error = error;
    }
    expect(runs).toEqual(['scope', 'rows']);
  });
});
