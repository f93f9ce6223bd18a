import { describe, expect, it } from 'vitest';
import { FIRST_SCALE, MIN_SCALE, PANE_FLOORS, fitPanes, nextScale, rxFloor, rxFloorWithin, type ScaleState } from './paneFit';

describe('sharing the main window height between the waterfall and the receive panes', () => {
  const want = { waterfall: 340, rx: 210 };
  const floors = PANE_FLOORS.waterfall + PANE_FLOORS.rx;
  it.each([
    ['room enough: the stored heights', 900, want],
    ['exactly enough', 550, want],
    ['no room measured yet', Number.NaN, want],
    // 550 wanted, 450 room: the 100 px are taken in proportion to 250 and 130 above the floors.
    ['a little short: both give, in proportion', 450, { waterfall: 274, rx: 176 }],
    ['the floors exactly', floors, PANE_FLOORS],
    ['below the floors: the floors', 90, PANE_FLOORS],
  ])('%s (%d px)', (_, room, heights) => {
    const got = fitPanes(room, want);
    expect(got).toEqual(heights);
    if (room >= floors) expect(got.waterfall + got.rx).toBe(Math.min(room, 550));
  });

  it('a part that wants less than its floor keeps what it wants, the other takes the rest', () => {
    expect(fitPanes(200, { waterfall: 340, rx: 60 })).toEqual({ waterfall: 140, rx: 60 });
  });

  it('never gives more than a part wants, nor less than its floor, over a sweep of rooms', () => {
    for (let room = 0; room <= 700; room += 7) {
      const f = fitPanes(room, want);
      expect(f.waterfall).toBeGreaterThanOrEqual(PANE_FLOORS.waterfall);
      expect(f.rx).toBeGreaterThanOrEqual(PANE_FLOORS.rx);
      expect(f.waterfall).toBeLessThanOrEqual(want.waterfall);
      expect(f.rx).toBeLessThanOrEqual(want.rx);
    }
  });
});

describe('drawing the column smaller when even the floors do not fit', () => {
  it.each([
    // [what, state, window, available, needed, scale]
    ['fits: stays whole', FIRST_SCALE, 'a', 500, 480, 1],
    ['lacks 10 %: drawn 10 % smaller at once', FIRST_SCALE, 'a', 450, 500, 0.9],
    ['lacks half: no smaller than the least scale', FIRST_SCALE, 'a', 250, 500, MIN_SCALE],
    ['has room again: grows by one step', { scale: 0.8, window: 'a', tooLarge: Number.POSITIVE_INFINITY }, 'a', 500, 500, 0.85],
    ['not back to a scale found too large for this window', { scale: 0.8, window: 'a', tooLarge: 0.85 }, 'a', 500, 500, 0.8],
    ['another window size forgets what was too large', { scale: 0.8, window: 'a', tooLarge: 0.85 }, 'b', 500, 500, 0.85],
  ] as const)('%s', (_, state, window, available, needed, scale) => {
    expect(nextScale(state as ScaleState, window, available, needed).scale).toBe(scale);
  });

  it('settles: a column whose lines wrap more at a larger scale ends within a step of the largest scale that fits', () => {
    // Needs 520 px at scales above 0.9 (more lines wrap), 470 px at or below; 450 px available.
    const needed = (s: number) => (s > 0.9 ? 520 : 470);
    let state = FIRST_SCALE;
    const seen: number[] = [];
    for (let i = 0; i < 20; i++) {
      state = nextScale(state, 'w', 450, needed(state.scale));
      seen.push(state.scale);
    }
    // 0.9 is the largest that fits (470 × 0.9 = 423; above 0.9 it needs 520 × 0.91 = 473).
    expect(state.scale).toBeGreaterThan(0.85);
    expect(state.scale).toBeLessThanOrEqual(0.9);
    expect(needed(state.scale) * state.scale).toBeLessThanOrEqual(450);
    expect(new Set(seen.slice(-5)).size).toBe(1);
  });
});

describe('the receive panes keep five lines of their own font', () => {
  it.each([
    // A body of 80 px whose text area (4 + 4 px padding) is 58 px high holds three lines of the
    // default 14 px font (18.9 px a line): five need 80 - 58 + 8 + 94.5.
    ['the default font', { body: 80, text: 58, padding: 8, lineHeight: 18.9 }, 125],
    ['a 22 px font', { body: 80, text: 58, padding: 8, lineHeight: 29.7 }, 179],
    ['measured while the body is tall', { body: 210, text: 188, padding: 8, lineHeight: 18.9 }, 125],
    ['no line height to read (not laid out)', { body: 80, text: 58, padding: 8, lineHeight: Number.NaN }, PANE_FLOORS.rx],
  ])('%s', (_, m, floor) => {
    expect(rxFloor(m)).toBe(floor);
  });

  it.each([
    ['room for five lines', 125, 300, 125],
    ['a large font in a laptop window: the entry and the F-keys come first', 179, 150, 150],
    ['not even the first guess left: the first guess', 125, 40, PANE_FLOORS.rx],
  ])('%s', (_, fiveLines, left, floor) => expect(rxFloorWithin(fiveLines, left)).toBe(floor));

  it('a window that leaves the floor exactly gives the panes their five lines', () => {
    const floors = { waterfall: PANE_FLOORS.waterfall, rx: rxFloor({ body: 80, text: 58, padding: 8, lineHeight: 18.9 }) };
    const got = fitPanes(floors.waterfall + floors.rx, { waterfall: 340, rx: 210 }, floors);
    expect((got.rx - (80 - 58) - 8) / 18.9).toBeGreaterThanOrEqual(5);
  });
});
