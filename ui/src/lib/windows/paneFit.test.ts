import { describe, expect, it } from 'vitest';
import { PANE_FLOORS, fitPanes } from './paneFit';

describe('sharing the main window height between the waterfall and the receive panes', () => {
  const want = { waterfall: 340, rx: 210 };
  it.each([
    ['room enough: the stored heights', 900, want],
    ['exactly enough', 550, want],
    ['no room measured yet', Number.NaN, want],
    // 550 wanted, 450 room: the 100 px are taken in proportion to 240 and 138 above the floors.
    ['a little short: both give, in proportion', 450, { waterfall: 276, rx: 174 }],
    ['the floors exactly', 172, PANE_FLOORS],
    ['below the floors: the floors (the column scrolls)', 90, PANE_FLOORS],
  ])('%s (%d px)', (_, room, heights) => {
    const got = fitPanes(room, want);
    expect(got).toEqual(heights);
    if (room >= 172) expect(got.waterfall + got.rx).toBe(Math.min(room, 550));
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
