import { describe, expect, it } from 'vitest';
import { ScaleDrag, hzPerPx, majorStep, placeLabels, scaleSizes, ticks, wheelZoom, yOf, type ScaleItem } from './scale';

describe('the frequency scale', () => {
  it('sizes follow the font', () => {
    expect(scaleSizes(13)).toEqual({ s: 11.049999999999999, W: 79, r: 18 });
    expect(scaleSizes(9)).toMatchObject({ s: 10, W: 74, r: 13 });
    expect(scaleSizes(30)).toMatchObject({ s: 24, W: 144, r: 41 });
  });

  // Major step per zoom index at the default font (13 px: at least 45 px between major ticks).
  it.each([
    [0, 1, 50],
    [1, 2, 100],
    [2, 4, 200],
    [3, 6, 500],
    [4, 10, 500],
    [5, 15, 1000],
    [6, 25, 2000],
    [7, 40, 2000],
    [8, 60, 5000],
    [9, 100, 5000],
  ])('zoom %i: %i Hz per pixel, major step %i Hz, minor a fifth of it', (zoom, k, major) => {
    expect(hzPerPx(zoom)).toBe(k);
    expect(majorStep(k, scaleSizes(13).s)).toBe(major);
  });

  it('clamps the zoom index; a large font widens the steps; none is long enough: 10 kHz', () => {
    expect([hzPerPx(-1), hzPerPx(12), hzPerPx(4.4)]).toEqual([1, 100, 10]);
    expect(majorStep(4, 24)).toBe(500); // 3 s = 72 px
    expect(majorStep(1000, 13)).toBe(10000);
    expect([wheelZoom(4, -100), wheelZoom(4, 100), wheelZoom(0, -1), wheelZoom(9, 1)]).toEqual([3, 5, 0, 9]);
  });

  it('higher frequencies lie further down', () => {
    expect(yOf(14080000, 14080000, 10, 400)).toBe(200);
    expect(yOf(14081000, 14080000, 10, 400)).toBe(300);
    expect(yOf(14079500, 14080000, 10, 400)).toBe(150);
  });

  it('ticks: minor steps across the height, majors labelled in kHz', () => {
    const list = ticks(14080000, 10, 400, scaleSizes(13).s);
    // 500 Hz majors, 100 Hz minors from 14078000 to 14082000.
    expect(list).toHaveLength(41);
    expect(list[0]).toEqual({ f: 14078000, y: 0.5, major: true, label: '14078.0' });
    expect(list[1]).toEqual({ f: 14078100, y: 10.5, major: false, label: '' });
    expect(list.filter((t) => t.major).map((t) => t.label)).toEqual(
      ['14078.0', '14078.5', '14079.0', '14079.5', '14080.0', '14080.5', '14081.0', '14081.5', '14082.0'],
    );
    expect(ticks(14080000, 1, 400, 11)[0].label).toBe('14079.80');
    expect(ticks(14080000, 100, 400, 11).find((t) => t.major)?.label).toBe('14060');
    expect(ticks(0, 10, 400, 11)).toEqual([]);
    expect(ticks(14080000, 10, 19, 11)).toEqual([]);
  });

  const item = (call: string, hz: number): ScaleItem => ({ key: call, call, hz, color: '#fff', italic: false, age: '1s', tip: '' });

  it('labels: in view by frequency, pushed down a row apart, the one on the VFO marked', () => {
    const r = 18;
    const items = [item('C', 14080040), item('A', 14080000), item('B', 14080010), item('FAR', 14083000), item('LOW', 14077900)];
    const placed = placeLabels(items, 14080000, 10, 400, r);
    expect(placed.map((l) => [l.item.call, l.y, l.top, l.atVfo])).toEqual([
      ['LOW', -10, -19, false],
      ['A', 200, 191, true],
      ['B', 201, 209, true],
      ['C', 204, 227, true],
    ]);
    // 61 Hz from the centre is off the VFO at 10 Hz per pixel (60 Hz), on it at 25 (75 Hz).
    expect(placeLabels([item('X', 14080061)], 14080000, 10, 400, r)[0].atVfo).toBe(false);
    expect(placeLabels([item('X', 14080061)], 14080000, 25, 400, r)[0].atVfo).toBe(true);
  });
});

describe('dragging the scale', () => {
  it('3 px is no drag, 4 px is; the centre stays on 10 Hz; reports at most every 150 ms; the release reports the end', () => {
    const d = new ScaleDrag();
    expect(d.press(100, 0, true)).toBe(false);
    expect(d.press(100, 14080000, false)).toBe(false);
    expect(d.press(100, 14080000, true)).toBe(true);
    expect(d.move(103, 10, 0)).toBe(null);
    expect(d.move(97, 10, 0)).toBe(null);
    expect(d.centre).toBe(null);
    expect(d.move(104, 10, 1000)).toEqual({ capture: true, report: -40 });
    // Once dragging, small moves count too.
    expect(d.move(102, 10, 1100)).toEqual({ capture: false, report: null });
    expect(d.centre).toBe(14079980);
    expect(d.move(110, 10, 1150)).toEqual({ capture: false, report: -100 });
    expect(d.release()).toBe(-100);
    expect(d.release()).toBe(null);
    // The dragged centre holds until the radio's frequency takes over, unless a new drag moved it.
    d.settle(14079900);
    expect(d.centre).toBe(null);
  });

  it('a drag needs the primary button down throughout: a release it never saw ends it without tuning on the hover', () => {
    // Pressed and released within 4 px (the pointer is not captured yet), the release elsewhere.
    const d = new ScaleDrag();
    d.press(100, 14080000, true);
    expect(d.move(102, 10, 0, false)).toEqual({ ended: null });
    expect([d.active, d.centre]).toEqual([false, null]);
    expect(d.move(160, 10, 1000, false)).toBe(null);
    expect(d.move(160, 10, 1000, true)).toBe(null);
    // A drag under way whose release went unseen: it ends where it was, the hover moves nothing.
    d.press(100, 14080000, true);
    expect(d.move(110, 10, 0, true)).toEqual({ capture: true, report: -100 });
    expect(d.move(300, 10, 1000, false)).toEqual({ ended: -100 });
    expect(d.centre).toBe(14079900);
  });

  it('rounds to 10 Hz at coarse zooms; a press without a move reports nothing', () => {
    const d = new ScaleDrag();
    d.press(0, 14080005, true);
    expect(d.move(-7, 15, 0)).toEqual({ capture: true, report: 105 });
    expect(d.centre).toBe(14080110);
    const still = new ScaleDrag();
    still.press(0, 14080000, true);
    expect(still.release()).toBe(null);
  });
});
