import { describe, expect, it } from 'vitest';
import {
  clampHistory,
  isFkeyName,
  newOperatorId,
  normCall,
  normExch,
  normGrid,
  normName,
  normQth,
  portAfterFormatChange,
  stepSerial,
  txDelayOf,
  txLevelOf,
  udpPortOf,
} from './normalise';
import { clusterLogin, exchIsSerial, fontStyle, ownCalls, skimSegHz } from './derived';
import { defaultSkimSegs } from './defaults';
import { canonicalColumns, toggledColumns } from './logColumns';

describe('text rules', () => {
  it.each([
    [normCall, 'ik2/abc-p ', 'IK2/ABCP'],
    [normCall, 'abcdefghijklmnop', 'ABCDEFGHIJKL'],
    [normName, ' mario 2nd', ' MARIO ND'],
    [normName, 'Strauß', 'STRAUSS'],
    [normName, 'José', 'JOS'],
    [normQth, "l'aquila (aq), 1-2/3.", "L'AQUILA (AQ), 1-2/3."],
    [normQth, 'x'.repeat(40), 'X'.repeat(30)],
    [normGrid, 'jn45ab99', 'JN45AB'],
    [normGrid, '123456', '123456'],
    [normExch, '15 co/ab-1 #x', '15 CO/AB-1 X'],
  ])('%o(%j) = %j', (rule, input, out) => {
    expect(rule(input)).toBe(out);
  });
});

describe('number rules', () => {
  it.each([
    [33, 35],
    [32, 30],
    [1000, 200],
    [-4, 0],
    [2.4, 0],
  ])('transmit delay %j becomes %j', (v, out) => expect(txDelayOf(v)).toBe(out));
  it('transmit level and history lines', () => {
    expect(txLevelOf(0)).toBe(1);
    expect(txLevelOf(150)).toBe(100);
    expect(txLevelOf(Number.NaN)).toBeNull();
    expect(clampHistory('abc')).toBe(100);
    expect(clampHistory(19.4)).toBe(20);
  });
  it.each([
    [12060.4, 12060],
    [0, null],
    [65536, null],
    [65535.7, null],
    [0.6, 1],
    ['', null],
    [Number.POSITIVE_INFINITY, null],
  ])('UDP port %j is %j', (v, out) => expect(udpPortOf(v)).toBe(out));
  it.each([
    ['F1', true],
    ['F12', true],
    ['CF12', true],
    ['F13', false],
    ['f1', false],
    ['F0', false],
    ['CF', false],
  ])('function key %j is valid: %j', (v, ok) => expect(isFkeyName(v)).toBe(ok));
});

describe('UDP format switch', () => {
  it.each([
    [2333, 'adif', 'n1mm', 12060],
    [5000, 'adif', 'n1mm', 5000],
    [2333, 'adif', 'wsjtx', 2237],
    [2237, 'wsjtx', 'n1mm', 12060],
    [12060, 'adif', 'n1mm', 12060],
  ])('port %j moving from %s to %s becomes %j', (port, from, to, out) => {
    expect(portAfterFormatChange(port, from, to)).toBe(out);
  });
});

describe('serial exchange', () => {
  it.each([
    ['009', 1, '010'],
    ['999', 1, '1000'],
    ['001', -5, '000'],
    [' 42 ', 1, '43'],
  ])('%j stepped by %j is %j', (exch, step, out) => expect(stepSerial(exch, step)).toBe(out));
  it.each([
    ['001', false, true],
    ['123456', false, true],
    ['1234567', false, false],
    ['15 CO', false, false],
    ['001', true, false],
    ['', false, false],
  ])('%j (fixed %j) is a serial: %j', (exch, fix, out) => expect(exchIsSerial(exch, fix)).toBe(out));
});

describe('derived values', () => {
  it('own calls: my call first, trimmed, upper case, 3 characters or more, no repeats', () => {
    const ops = [
      { id: 'a', call: ' ik2abc ', name: '', qth: '', grid: '' },
      { id: 'b', call: 'I2X', name: '', qth: '', grid: '' },
      { id: 'c', call: 'K1', name: '', qth: '', grid: '' },
      { id: 'd', call: 'IK2ABC', name: '', qth: '', grid: '' },
    ];
    expect(ownCalls('IK2ABC', ops)).toEqual(['IK2ABC', 'I2X']);
    expect(ownCalls('', [])).toEqual([]);
  });
  it('cluster login', () => {
    expect(clusterLogin(' i2abc ', 'IK2XYZ')).toBe('I2ABC');
    expect(clusterLogin('  ', 'ik2xyz')).toBe('IK2XYZ');
  });
  it('font style', () => {
    expect(fontStyle({ family: '', size: 0, slashedZero: false })).toBe('');
    expect(fontStyle({ family: ' Fira "Code"; }{\\ ', size: 20, slashedZero: true })).toBe(
      '--win-font: "Fira Code ", ui-monospace, Menlo, monospace; --win-size: 20px; --win-zero: slashed-zero',
    );
    expect(fontStyle(undefined)).toBe('');
  });
  it('skimmer segment in hertz', () => {
    const segs = defaultSkimSegs();
    expect(skimSegHz(segs, '20m', 50)).toEqual([14070000, 14120000]);
    expect(skimSegHz(segs, '60m', 50)).toBeNull();
    expect(skimSegHz(segs, '20m', 30)).toBeNull();
    segs['20m']['20'] = [14080, 14080];
    expect(skimSegHz(segs, '20m', '20')).toBeNull();
    segs['20m']['50'] = [14070.04, 14120];
    expect(skimSegHz(segs, '20m', '50')).toEqual([14070040, 14120000]);
  });
  it('operator ids', () => {
    expect(newOperatorId(36 ** 3, () => 0.5)).toBe('op-1000-iiiii');
    expect(newOperatorId()).toMatch(/^op-[0-9a-z]+-[0-9a-z]{5}$/);
  });
});

describe('log columns', () => {
  it('keeps canonical order when a column comes back', () => {
    expect(canonicalColumns(['op', 'x', 'num'])).toEqual(['num', 'op']);
    expect(toggledColumns(['num', 'op'], 'utc')).toEqual(['num', 'utc', 'op']);
    expect(toggledColumns(['num', 'utc', 'op'], 'utc')).toEqual(['num', 'op']);
  });
});
