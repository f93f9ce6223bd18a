import { describe, expect, it } from 'vitest';
import { clickTune, stationLabels } from './clicks';
import { viewGeometry } from './geometry';

describe('a click on the waterfall', () => {
  // [audio Hz, split mode, Ctrl, what moves]
  it.each([
    [2300.4, false, false, { mark: 'both', hz: 2300 }],
    [2300.4, false, true, { mark: 'both', hz: 2300 }],
    [2300.6, true, false, { mark: 'rx', hz: 2301 }],
    [2300.6, true, true, { mark: 'both', hz: 2301 }],
    [50, true, false, { mark: 'rx', hz: 50 }],
    [49.9, false, false, null],
    [49.9, true, true, null],
    [-300, true, false, null],
    [Number.NaN, false, false, null],
  ] as const)('at %s Hz, split %s, Ctrl %s: %j', (hz, split, ctrl, want) => {
    expect(clickTune(hz, split, ctrl)).toEqual(want);
  });

  it('snaps before rounding, and never lifts a click below the floor onto a peak', () => {
    const snap = (hz: number) => hz + 99.7;
    expect(clickTune(2000, true, false, snap)).toEqual({ mark: 'rx', hz: 2100 });
    expect(clickTune(40, false, false, snap)).toBe(null);
  });
});

describe('station labels', () => {
  // SPLIT UP 3K with the carrier offset 2125: audio 1875 to 5125 Hz, rising to the right.
  const geom = viewGeometry({ carrierOffset: 2125, span: 3250, splitMode: true, txMarkHz: 2125, txSpaceHz: 1955, lowerSideband: false });
  const spot = (call: string, audio_hz: number, timestamp_ms: number) => ({ call, audio_hz, timestamp_ms });

  it('draws a call reported in two 50 Hz cells once, at its newest report', () => {
    const labels = stationLabels([spot('K3LR', 2125, 1000), spot('N6MJ', 3000, 1000), spot('K3LR', 2121.09, 2000)], geom);
    expect(labels.map((l) => [l.spot.call, l.spot.audio_hz])).toEqual([
      ['K3LR', 2121.09],
      ['N6MJ', 3000],
    ]);
    expect(stationLabels([spot('K3LR', 2121.09, 2000), spot('K3LR', 2125, 1000)], geom).map((l) => l.spot.audio_hz)).toEqual([2121.09]);
  });

  it('leaves out stations out of view and spots without a call or a tone', () => {
    const labels = stationLabels([spot('K5ZD', 1000, 1), spot('', 2500, 1), spot('K1AR', Number.NaN, 1), spot('N2IC', 5125, 1)], geom);
    expect(labels).toEqual([{ spot: spot('N2IC', 5125, 1), x: 100 }]);
  });
});
