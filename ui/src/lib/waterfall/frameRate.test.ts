import { describe, expect, it } from 'vitest';
import { FrameRate } from './frameRate';

/** Frames at the given times (ms); the rate read at `at`. */
function rateOf(times: number[], at: number): number {
  const r = new FrameRate();
  for (const t of times) r.push(t);
  return r.rate(at);
}
const every = (ms: number, until: number, from = 0) => Array.from({ length: Math.floor((until - from) / ms) + 1 }, (_, i) => from + i * ms);
/** Bunches of `n` frames a fraction of a millisecond apart, every `ms`. */
const bunches = (n: number, ms: number, until: number) => every(ms, until).flatMap((t) => Array.from({ length: n }, (_, k) => t + k * 0.2));

describe('the frame rate counts frames over a stretch of time', () => {
  it.each([
    ['47 frames a second, evenly', every(1000 / 47, 5000), 5000, 47],
    ['the same rate in bunches of four (what once showed 450 fps)', bunches(4, 4000 / 47, 5000), 5000, 47],
    ['bunches of 30 every 40 ms (what once showed 1478 fps)', bunches(30, 40, 5000), 5000, 750],
    ['12 frames a second', every(1000 / 12, 6000), 6000, 12],
  ])('%s', (_, times, at, fps) => {
    expect(rateOf(times, at)).toBeGreaterThan(fps * 0.94);
    expect(rateOf(times, at)).toBeLessThan(fps * 1.06);
  });

  it.each([
    ['no frame yet', [], 1000, 0],
    ['a first bunch that just came', [0, 0.2, 0.4], 100, 0],
    ['frames stopped more than two seconds ago', every(20, 3000), 5200, 0],
  ])('%s: 0', (_, times, at, fps) => expect(rateOf(times, at)).toBe(fps));

  it('frames that stop fade out of the count within two seconds', () => {
    const r = new FrameRate();
    for (const t of every(20, 4000)) r.push(t);
    const steady = r.rate(4000);
    expect(r.rate(5000)).toBeLessThan(steady * 0.6);
    expect(r.rate(5000)).toBeGreaterThan(steady * 0.4);
  });

  it('half a second after the start, the rate of that half second', () => {
    expect(rateOf(every(25, 575), 600)).toBeCloseTo(40, 0);
  });
});
