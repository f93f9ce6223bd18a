import { describe, expect, it } from 'vitest';
import {
  callFieldText,
  exchWordTarget,
  isExchangeNumber,
  isFrequencyText,
  isLoggableCall,
  loggedNotice,
  nextField,
  normaliseCall,
  normaliseReceivedExchange,
  serialGoesBack,
  type EntryField,
} from './entryRules';
import { parseFreq } from '../freq/rigFrequencyModel';

describe('the call field', () => {
  it.each([
    ['qb9tlm/p', 'QB9TLM/P'],
    [' qb9-tlm', 'QB9TLM'],
    ['dl1/ab!c', 'DL1/ABC'],
    ['abcdefghijklmnop', 'ABCDEFGHIJKL'],
    ['', ''],
  ])('normaliseCall(%j) = %j', (text, out) => expect(normaliseCall(text)).toBe(out));

  it.each([
    ['qb9tlm/p', 'QB9TLM/P', false],
    [' 14080 ', '14080', true],
    ['14.080', '14.080', true],
    ['14080.5', '14080.5', true],
    ['7.045.000', '7.045.000', true],
    ['14080.', '14080.', true],
    ['.14080', '.14080', true],
    ['1.2', '1.2', true],
    ['...', '...', false],
    ['12', '12', false],
    ['1408000000000000', '140800000000', true],
    ['14o8o', '14O8O', false],
  ])('typing %j keeps %j (a frequency: %j)', (typed, kept, freq) => {
    expect(callFieldText(typed)).toBe(kept);
    expect(isFrequencyText(kept)).toBe(freq);
  });

  it.each([
    ['K1ABC', true],
    ['QB9TLM/P', true],
    ['7045000', false],
    ['14080', false],
    ['1/2', false],
    ['K1', false],
  ])('%j can be logged: %j', (c, ok) => expect(isLoggableCall(c)).toBe(ok));

  it.each([
    ['14080', 14_080_000],
    ['7.045.000', 7_045_000],
    ['14.080', 14_080_000],
    ['14080.5', 14_080_500],
  ])('%j tunes to %j Hz', (text, hz) => expect(parseFreq(text)).toBe(hz));
});

describe('received exchange', () => {
  it.each([
    ['TOO', '599'],
    ['too', '599'],
    ['QWERT', '12345'],
    ['QWERTY', 'QWERTY'],
    ['PP', 'PP'],
    ['5', '005'],
    [' 14 ', '014'],
    ['05', '005'],
    ['0', '000'],
    ['123', '123'],
    ['ABCDE', 'ABCDE'],
    ['  ', ''],
  ])('%j becomes %j', (text, out) => expect(normaliseReceivedExchange(text)).toBe(out));

  // Where the exchange is a zone nothing is padded: a zone keeps the form it was sent in.
  it.each([
    ['5', '5'],
    ['05', '05'],
    [' 14 ', '14'],
    ['TT', 'TT'],
    ['TOO', '599'],
  ])('in a zone contest %j becomes %j', (text, out) => expect(normaliseReceivedExchange(text, false)).toBe(out));

  it.each([
    ['5', true],
    [' 1234 ', true],
    ['12345', false],
    ['5NN', false],
    ['', false],
  ])('%j is an exchange number: %j', (w, out) => expect(isExchangeNumber(w)).toBe(out));
});

describe('a clicked word', () => {
  const general = (f: EntryField) => ['name', 'qth', 'grid', 'note'].includes(f);
  const contest = (f: EntryField) => ['rstSent', 'exchSent', 'rstRcvd', 'exchRcvd'].includes(f);

  it('goes to Loc, Name, then the QTH words, once each', () => {
    expect(exchWordTarget('jn45mq', { name: '', qth: '' }, general)).toEqual({ field: 'grid', value: 'JN45MQ', focus: 'note' });
    expect(exchWordTarget('MARIO', { name: '', qth: '' }, general)).toEqual({ field: 'name', value: 'MARIO', focus: 'name' });
    expect(exchWordTarget('ROMA', { name: 'MARIO', qth: '' }, general)).toEqual({ field: 'qth', value: 'ROMA', focus: 'qth' });
    expect(exchWordTarget('ROMA', { name: 'MARIO', qth: 'ROMA' }, general)).toBeNull();
    expect(exchWordTarget('NORD', { name: 'MARIO', qth: 'ROMA ' }, general)).toEqual({ field: 'qth', value: 'ROMA NORD', focus: 'qth' });
  });

  it('goes nowhere without Name and QTH, and a locator needs Loc', () => {
    expect(exchWordTarget('MARIO', { name: '', qth: '' }, contest)).toBeNull();
    expect(exchWordTarget('JN45', { name: '', qth: '' }, contest)).toBeNull();
    expect(exchWordTarget('  ', { name: '', qth: '' }, general)).toBeNull();
  });
});

describe('Tab between fields', () => {
  const contest = (f: EntryField) => ['rstSent', 'exchSent', 'rstRcvd', 'exchRcvd'].includes(f);
  it.each<[EntryField, boolean, EntryField]>([
    ['call', false, 'rstSent'],
    ['exchRcvd', false, 'call'],
    ['call', true, 'exchRcvd'],
    ['exchSent', true, 'rstSent'],
  ])('from %s (back %j) to %s', (from, back, to) => expect(nextField(from, back, contest)).toBe(to));
  it('with the call field alone Tab stays there', () => expect(nextField('call', false, () => false)).toBe('call'));
});

describe('after a deletion the serial goes back', () => {
  it.each([
    [true, '010', '009', true],
    [true, '010', '008', false],
    [true, '010', '9A', false],
    [false, '010', '009', false],
    [true, '1000', '999', true],
  ])('serial %j, exchange %j, deleted QSO sent %j: %j', (serial, exch, sent, out) => expect(serialGoesBack(serial, exch, sent)).toBe(out));
});

it('the notice after logging', () => {
  const off = { enabled: false, host: '127.0.0.1', port: 2333 };
  expect(loggedNotice('K1ABC', '14.080.000', 'dial', off)).toBe('K1ABC logged · 14.080.000 (dial)');
  expect(loggedNotice('K1ABC', '14.077.875', 'mark', { ...off, enabled: true })).toBe('K1ABC logged · 14.077.875 (mark) · UDP 127.0.0.1:2333');
});
