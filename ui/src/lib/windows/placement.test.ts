import { describe, expect, it } from 'vitest';
import {
  defaultMainPlacement,
  defaultPlacement,
  mainRestorePlan,
  parseGeometry,
  usableAreaOf,
  usableChildGeometry,
  WINDOW_INFO,
} from './placement';
import { storedZoom, zoomForKey, zoomForWheel, zoomOf } from './zoom';

describe('usable area', () => {
  it.each([
    [{ availWidth: 1366, availHeight: 728 }, { left: 0, top: 0, width: 1366, height: 728 }],
    [{ availLeft: 1920, availTop: 30, availWidth: 1920, availHeight: 1050 }, { left: 1920, top: 30, width: 1920, height: 1050 }],
    [{ availWidth: 1280, availHeight: 700 }, null],
    [{ availWidth: 1279, availHeight: 1024 }, null],
    [{ availWidth: 0, availHeight: 1024 }, null],
    [{}, null],
    [null, null],
  ])('%j gives %j', (screen, area) => expect(usableAreaOf(screen)).toEqual(area));
});

describe('default placements', () => {
  const a = { left: 0, top: 0, width: 1366, height: 728 };
  it('on a 1366×728 screen the log window keeps its minimum height at the bottom and the main window ends where it begins', () => {
    expect(defaultMainPlacement(a, { width: 2, height: 25 })).toEqual({ x: 0, y: 0, width: 1014, height: 464 });
    expect(defaultMainPlacement(a, { width: -3, height: -1 })).toEqual({ x: 0, y: 0, width: 1016, height: 489 });
    expect(defaultPlacement('bandmap', a)).toEqual({ x: 1016, y: 0, width: 334, height: 689 });
    expect(defaultPlacement('log', a)).toEqual({ x: 0, y: 489, width: 1000, height: 200 });
    expect(defaultPlacement('cluster', a)).toEqual({ x: 293, y: 80, width: 780, height: 540 });
    expect(defaultPlacement('settings', a)).toEqual({ x: 183, y: 40, width: 1000, height: 648 });
  });
  it.each([
    // [screen height, main inner height with a 25 px frame, log y, log height]
    [720, 456, 481, 200],
    [768, 504, 529, 200],
    [900, 636, 661, 200],
    [1080, 688, 713, 328],
    [1440, 925, 950, 451],
  ])('on a 1366×%d screen the log window starts where the main window ends, both whole on the screen', (height, mainHeight, logY, logHeight) => {
    const area = { left: 0, top: 0, width: 1366, height };
    for (const frame of [25, 39]) {
      const main = defaultMainPlacement(area, { width: 2, height: frame });
      if (frame === 25) expect(main.height).toBe(mainHeight);
      // Never below the main window's minimum, never over the log window.
      expect(main.height).toBeGreaterThanOrEqual(WINDOW_INFO.main.minHeight);
      expect(main.height + frame).toBeLessThanOrEqual(logY);
    }
    expect(defaultPlacement('log', area)).toEqual({ x: 0, y: logY, width: 1000, height: logHeight });
    expect(logHeight).toBeGreaterThanOrEqual(WINDOW_INFO.log.minHeight);
    expect(logY + logHeight + 39).toBeLessThanOrEqual(height);
  });
  it('on a second screen to the right, 1920×1080', () => {
    const b = { left: 1920, top: 0, width: 1920, height: 1080 };
    expect(defaultPlacement('log', b)).toEqual({ x: 1920, y: 713, width: 1554, height: 328 });
    expect(defaultPlacement('bandmap', b)).toEqual({ x: 3490, y: 0, width: 334, height: 1041 });
    expect(defaultPlacement('settings', b)).toEqual({ x: 2380, y: 40, width: 1000, height: 780 });
  });
  it('without a usable area: fixed sizes, no position', () => {
    expect(defaultPlacement('log', null)).toEqual({ width: 1100, height: 360 });
    expect(defaultPlacement('cluster', null)).toEqual({ width: 780, height: 540 });
    expect(defaultPlacement('settings', null)).toEqual({ width: 1000, height: 720 });
    expect(defaultPlacement('bandmap', null)).toEqual({ width: 300, height: 720 });
  });
});

describe('remembered geometry', () => {
  it('reads only numbers and booleans of a JSON object; anything else is absent', () => {
    expect(parseGeometry('{"x":5,"y":"6","width":700,"onTop":true,"maximized":1}')).toEqual({ x: 5, width: 700, onTop: true });
    for (const bad of [null, '', 'not json', '[1,2]', '7', 'null']) expect(parseGeometry(bad)).toEqual({});
  });
  it('a child geometry of 90 by 400 is ignored for the default placement', () => {
    const fallback = { x: 1, y: 2, width: 780, height: 540 };
    expect(usableChildGeometry({ x: 5, y: 5, width: 90, height: 400 }, fallback)).toEqual(fallback);
    expect(usableChildGeometry({ x: 5, y: 5, width: 101, height: 101 }, fallback)).toEqual({ x: 5, y: 5, width: 101, height: 101 });
  });
  const monitors = [{ x: 0, y: 0, width: 1920, height: 1080 }];
  it.each([
    [{}, { defaultLayout: true, maximize: false }],
    [{ maximized: false }, { defaultLayout: true, maximize: false }],
    [{ maximized: true }, { defaultLayout: false, maximize: true }],
    [{ x: 100, y: 50, width: 1200, height: 800 }, { defaultLayout: false, maximize: false, size: [1200, 800], position: [100, 50] }],
    [{ width: 500, height: 300 }, { defaultLayout: false, maximize: false }],
    [{ x: 2500, y: 40 }, { defaultLayout: false, maximize: false }],
    [{ x: -40, y: -10 }, { defaultLayout: false, maximize: false, position: [-40, -10] }],
    [{ x: 1880, y: 0 }, { defaultLayout: false, maximize: false }],
  ])('main window record %j: %j', (stored, plan) => expect(mainRestorePlan(stored, monitors)).toEqual(plan));
});

describe('zoom', () => {
  it('keys, wheel and the stored value', () => {
    expect(zoomForKey(1.95, '+')).toBe(2);
    expect(zoomForKey(2, '=')).toBe(2);
    expect(zoomForKey(1.3, '0')).toBe(1);
    expect(zoomForKey(0.55, '_')).toBe(0.5);
    expect(zoomForKey(1, 'a')).toBeNull();
    expect(zoomForWheel(1, -120)).toBe(1.05);
    expect(zoomForWheel(1, 3)).toBe(0.95);
    expect(zoomOf(1.234)).toBe(1.25);
    expect(storedZoom('3')).toBe(1);
    expect(storedZoom('0.5')).toBe(0.5);
    expect(storedZoom('x')).toBe(1);
    expect(storedZoom(null)).toBe(1);
  });
});
