import { beforeEach, describe, expect, it, vi } from 'vitest';

type Model = typeof import('./rigFrequencyModel');
let m: Model;

// Each test gets the module state of a freshly loaded window.
beforeEach(async () => {
  vi.resetModules();
  m = await import('./rigFrequencyModel');
});

const manual = (hz: number, auto = false) => m.setOffsetSource(() => ({ auto, hz }));

describe('parseFreq', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['0', null],
    ['7,045', null],
    ['-7045', null],
    ['7045a', null],
    ['99999', 99999000],
    ['100000', 100000],
    ['7045', 7045000],
    ['14080000', 14080000],
    ['1000.5', 1000500],
    ['7045.5', 7045500],
    ['999.5', 999500000],
    ['7.0455', 7045500],
    ['7.045.000', 7045000],
    [' 14.080.500 ', 14080500],
    ['7.45.5', 7045005],
    ['7.045.0000', null],
    // A report or a serial typed where the call goes never becomes a frequency below every band.
    ['599', null],
    ['123', null],
    ['999', null],
    ['1000', 1000000],
    ['1840', 1840000],
  ])('%j → %j', (text, hz) => expect(m.parseFreq(text)).toBe(hz));
});

describe('tuningRange', () => {
  it.each([
    [[10_000, 150_000_000], [10_000, 150_000_000]],
    [null, null],
    [undefined, null],
    [[150_000_000, 10_000], null],
    [[10_000], null],
    [['10000', 150_000_000], null],
    [[-1, 5], null],
  ])('the tuning range of limits %j is %j', (limits, range) => expect(m.tuningRange(limits)).toEqual(range));
});

describe('bandOf and formatFreq', () => {
  it.each([
    [0, '—'],
    [100, '160m'],
    [1_850_000, '160m'],
    [3_999_999, '80m'],
    [4_500_000, '40m'],
    [5_300_000, '60m'],
    [5_450_000, '40m'],
    [7_299_999, '40m'],
    [12_000_000, '20m'],
    [29_999_999, '10m'],
    [35_000_000, '?'],
    [50_313_000, '6m'],
    [144_300_000, '2m'],
    [223_000_000, '1.25m'],
    [432_000_000, '70cm'],
    [915_000_000, '33cm'],
    [1_296_000_000, '23cm'],
    [1_300_000_000, '?'],
  ])('%j Hz is %s', (hz, band) => expect(m.bandOf(hz)).toBe(band));

  it.each([
    [7045000, '7.045.000'],
    [14080500, '14.080.500'],
    [500, '0.000.500'],
    [50313000, '50.313.000'],
    [0, '—'],
    [undefined, '—'],
  ])('%j is shown as %s', (hz, text) => expect(m.formatFreq(hz)).toBe(text));
});

describe('carrier offset', () => {
  it('is 0 outside DIGL and DIGU', () => {
    manual(2125);
    expect(m.audioToRf(7040000, 2125, 'usb')).toBe(7042125);
    expect(m.audioToRf(7040000, 2125, 'LSB')).toBe(7037875);
    expect(m.carrierOffset('cw')).toBe(0);
  });

  it('puts the offset tone on the dial in DIGL and DIGU', () => {
    manual(2125);
    expect(m.audioToRf(7040000, 2125, 'digl')).toBe(7040000);
    expect(m.audioToRf(7040000, 2295, 'digl')).toBe(7039830);
    expect(m.audioToRf(7040000, 2295, 'DIGU')).toBe(7040170);
    // No mode yet counts as DIGL.
    expect(m.audioToRf(7040000, 2295, '')).toBe(7039830);
    expect(m.isLowerSideband(undefined)).toBe(true);
  });

  it('takes a reported DIGL offset only above 0, a reported DIGU offset also at 0', () => {
    manual(2125, true);
    m.reportRadioOffsets(0, 0);
    expect(m.carrierOffset('digl')).toBe(2125);
    expect(m.offsetOrigin('digl')).toBe('manual');
    expect(m.carrierOffset('digu')).toBe(0);
    expect(m.offsetOrigin('digu')).toBe('radio');
    m.reportRadioOffsets(1500, null);
    expect(m.carrierOffset('digl')).toBe(1500);
    expect(m.offsetOrigin('digl')).toBe('radio');
    // A report without a value forgets nothing.
    m.reportRadioOffsets(null, undefined);
    expect(m.carrierOffset('digl')).toBe(1500);
    expect(m.radioDiguOffset()).toBe(0);
  });

  it('uses the manual value whatever the radio says when auto is off; rounds it and never goes below 0', () => {
    m.reportRadioOffsets(1500, 1500);
    manual(2125.6);
    expect(m.carrierOffset('digl')).toBe(2126);
    expect(m.carrierOffset('digu')).toBe(2126);
    manual(-30);
    expect(m.carrierOffset('digl')).toBe(0);
    m.setOffsetSource(() => ({ auto: false }));
    expect(m.carrierOffset('digl')).toBe(0);
  });

  it('starts with a source that lets the radio win and a manual 0', () => {
    expect(m.carrierOffset('digl')).toBe(0);
    m.reportRadioOffsets(2210, null);
    expect(m.carrierOffset('digl')).toBe(2210);
  });

  it('converts both ways without losing anything', () => {
    manual(2125);
    m.reportRadioOffsets(null, 1500);
    m.setOffsetSource(() => ({ auto: true, hz: 2125 }));
    for (const mode of ['digl', 'digu', 'usb', 'lsb', '', 'cw'])
      for (const dial of [7040000, 14080123.4])
        for (const tone of [915, 2125, 2295]) {
          const rf = m.audioToRf(dial, tone, mode);
          expect(m.dialForRf(rf, tone, mode)).toBe(Math.round(dial));
          expect(m.rfToAudio(dial, rf, mode)).toBeCloseTo(tone, 6);
        }
  });
});

describe('loggedFreq', () => {
  it('logs the dial or the radio frequency of the transmit mark', () => {
    manual(2125);
    expect(m.loggedFreq(0, 2125, 'digl', 'mark')).toBe(0);
    expect(m.loggedFreq(7040000.4, 2125, 'digl', 'dial')).toBe(7040000);
    expect(m.loggedFreq(7040000, 2125, 'digl', 'mark')).toBe(7040000);
    manual(1500);
    expect(m.loggedFreq(7040000, 2125, 'digl', 'mark')).toBe(7039375);
  });
});
