import { describe, expect, it } from 'vitest';
import type { RecorderStatus } from '../ipc/types';
import { filterLabel, recButtonText, recIsSaving, recordingContent, recSavedText, type RecStation } from './recording';

const station = (over: Partial<RecStation> = {}, rig: Partial<RecStation['rig']> = {}): RecStation => ({
  rig: {
    freq: 14080000,
    mode: 'digl',
    filter_lo: -3000,
    filter_hi: -200,
    agc_mode: 'normal',
    agc_gain: 12.5,
    digl_offset: 2210,
    digu_offset: 1500,
    ...rig,
  },
  width: 0,
  splitMode: false,
  markHz: 2125,
  spaceHz: 2295,
  shiftHz: 170,
  baud: 45.45,
  reverse: false,
  squelch: 65,
  rxMode: 'both',
  ...over,
});

const status = (over: Partial<RecorderStatus> = {}): RecorderStatus => ({
  active: false,
  elapsed: 0,
  seconds: 180,
  stem: '20260117-1200_20m',
  dir: '/home/op/Documents/ZUV-RTTY Recordings/2026-01-17/20m',
  iq: false,
  iqOk: false,
  dropped: 0,
  iqFull: false,
  error: '',
  saving: false,
  ...over,
});

describe('what a recording is told about the station', () => {
  it('describes a DIGL radio on the USER filter of -3000..-200 Hz', () => {
    const c = recordingContent(station());
    expect(c.band).toBe('20m');
    expect(c.parts).toEqual(['14080.0', 'DIGL', 'USER2800']);
    expect(c.info).toEqual([
      'dial: 14080000 Hz (14080.0 kHz), mode DIGL (SIMPLEX)',
      'filter: USER2800, radio -3000..-200 Hz (2800 Hz)',
      'tones: mark 2125 Hz, space 2295 Hz, shift 170 Hz, 45.45 baud',
      'SQ: 65; RX windows: both',
      'AGC: normal (gain 12.5 dB)',
      'DIGL/DIGU offset: 2210 / 1500 Hz',
    ]);
    expect(c.sheet).toEqual({ mark: 2125, space: 2295, baud: 45.45, reverse: false, split: false });
  });

  it('says SPLIT UP with a split width, REV, and "?" for what the radio never reported', () => {
    const c = recordingContent(
      station(
        { width: 7500, splitMode: true, reverse: true, markHz: 2125.5, spaceHz: 1955.5 },
        { freq: 7041234, mode: '', filter_lo: null, filter_hi: null, agc_mode: null, agc_gain: null, digl_offset: null, digu_offset: null },
      ),
    );
    expect(c.parts).toEqual(['7041.2', '?', '7.5K']);
    expect(c.band).toBe('40m');
    expect(c.info[0]).toBe('dial: 7041234 Hz (7041.2 kHz), mode ? (SPLIT UP)');
    expect(c.info[1]).toBe('filter: 7.5K');
    expect(c.info[2]).toBe('tones: mark 2125.5 Hz, space 1955.5 Hz, shift 170 Hz, 45.45 baud, REV');
    expect(c.info[4]).toBe('AGC: ?');
    expect(c.info[5]).toBe('DIGL/DIGU offset: ? / ? Hz');
    expect(c.sheet.split).toBe(true);
  });

  it('without a radio: band "—", frequency 0, USER alone', () => {
    const c = recordingContent(station({}, { freq: 0, mode: '', filter_lo: null, filter_hi: null }));
    expect(c.band).toBe('—');
    expect(c.parts).toEqual(['0.0', '?', 'USER']);
  });

  it.each([
    [0, false, 2800, 'USER2800'],
    [0, false, null, 'USER'],
    [3000, true, 2800, '3K'],
    [7500, true, null, '7.5K'],
    [12500, true, null, '12.5K'],
    [250, false, 2800, '250'],
    [600, false, null, '600'],
  ] as const)('width %d (split %s, radio %s) is labelled %s', (width, split, radio, label) => {
    expect(filterLabel(width, split, radio)).toBe(label);
  });
});

describe('the REC button and its message', () => {
  it.each([
    [null, '● REC'],
    [status({ active: false, elapsed: 30 }), '● REC'],
    [status({ active: true, seconds: 600, elapsed: 0 }), '■ REC 10:00'],
    [status({ active: true, seconds: 600, elapsed: 1 }), '■ REC 09:59'],
    [status({ active: true, seconds: 60, elapsed: 55 }), '■ REC 00:05'],
    [status({ active: true, seconds: 10, elapsed: 12 }), '■ REC 00:00'],
  ])('%j reads %s', (s, text) => expect(recButtonText(s)).toBe(text));

  it.each([
    [null, ''],
    [status({ active: true }), ''],
    [status({ stem: '' }), ''],
    [status(), 'SAVED'],
    [status({ iq: true, iqOk: true }), 'SAVED'],
    [status({ iq: true, iqOk: false }), 'SAVED (no I/Q received)'],
    [status({ error: 'cannot write x.mp3: No space left on device' }), 'cannot write x.mp3: No space left on device'],
    [status({ saving: true }), ''],
  ])('after %j the message is %j', (s, text) => expect(recSavedText(s)).toBe(text));

  it.each([
    [null, false],
    [status(), false],
    [status({ saving: true }), true],
    [status({ active: true, saving: true }), false],
  ])('%j is still being saved: %s', (s, saving) => expect(recIsSaving(s)).toBe(saving));
});
