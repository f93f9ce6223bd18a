import { describe, expect, it } from 'vitest';
import { bandOf } from '../freq/rigFrequencyModel';
import { adifDateTime } from './dateTime';
import { receivedExchange } from './exchange';
import { importAdif } from './importAdif';
import { freqHzOf, serialOf } from './numbers';
import { parseAdifRecords } from './records';
import { exportFileName, importLogName } from './fileNames';

/** Normalised text as read_adif_text answers it: lengths in UTF-16 units. */
const f = (name: string, value: string) => `<${name}:${value.length}>${value} `;
const rec = (fields: Record<string, string>) => Object.entries(fields).map(([k, v]) => f(k, v)).join('') + '<EOR>\n';
const adif = (...records: Record<string, string>[]) => '<EOH>\n' + records.map(rec).join('');
const fields = (m: Map<string, string>) => Object.fromEntries(m);

describe('parseAdifRecords', () => {
  it('reads records field by field, with the last value of a repeated name in its first place', () => {
    const text = '<EOH>\n<CALL:5>DL1AB <NAME:5>J😀RG <call:3>K1X <EOR>\n<CALL:4>AA1A <EOR>\n';
    const records = parseAdifRecords(text);
    expect(records.map(fields)).toEqual([{ CALL: 'K1X', NAME: 'J😀RG' }, { CALL: 'AA1A' }]);
    expect([...records[0].keys()]).toEqual(['CALL', 'NAME']);
  });

  it('starts after the header in any case, or at the start without one', () => {
    expect(parseAdifRecords('<adif_ver:5>3.1.4 <eoh> <CALL:3>K1X <eor>').map(fields)).toEqual([{ CALL: 'K1X' }]);
    expect(parseAdifRecords('<ADIF_VER:5>3.1.4 <CALL:3>K1X <EOR>').map(fields)).toEqual([{ ADIF_VER: '3.1.4', CALL: 'K1X' }]);
  });

  it('skips what is not a tag, takes a type letter, ends a last record without EOR', () => {
    const text = '<EOH><CALL 5>XX <:3>abc <X:>y <APP_N1MM_X:2:N>12 a<b <QSO_DATE:8:D>20240305<EOR><CALL:3>K1X<NAME:99>AB';
    expect(parseAdifRecords(text).map(fields)).toEqual([{ APP_N1MM_X: '12', QSO_DATE: '20240305' }, { CALL: 'K1X', NAME: 'AB' }]);
  });

  it('never reads tags inside a value, and drops records without fields', () => {
    expect(parseAdifRecords('<EOH><COMMENT:11>see <EOR>! <EOR><EOR>').map(fields)).toEqual([{ COMMENT: 'see <EOR>! ' }]);
    expect(parseAdifRecords('<EOH>\n')).toEqual([]);
  });
});

describe('adifDateTime', () => {
  it.each([
    ['20240305', '1708', Date.UTC(2024, 2, 5, 17, 8, 0)],
    ['20240305', '170809', Date.UTC(2024, 2, 5, 17, 8, 9)],
    ['20240305', undefined, Date.UTC(2024, 2, 5)],
    ['20240305', '', Date.UTC(2024, 2, 5)],
    [' 20240305 ', ' 0930 ', Date.UTC(2024, 2, 5, 9, 30)],
    ['20240229', '2359', Date.UTC(2024, 1, 29, 23, 59)],
    ['00050101', '0000', new Date(0).setUTCFullYear(5, 0, 1)],
  ])('%s %s', (date, time, want) => {
    expect(adifDateTime(date, time)).toBe(want);
  });

  it.each([
    ['20241340', '1200'],
    ['20240431', '1200'],
    ['20230229', '1200'],
    ['20240005', '1200'],
    ['20240305', '930'],
    ['20240305', '2400'],
    ['20240305', '1260'],
    ['20240305', '120060'],
    ['20240305', '12345678'],
    ['2024035', '1200'],
    ['2024-03-05', '1200'],
    [undefined, '1200'],
    ['20240305', '12:00'],
  ])('%s %s is no moment', (date, time) => {
    expect(adifDateTime(date, time)).toBeNull();
  });
});

describe('receivedExchange', () => {
  const r = (o: Record<string, string>) => new Map(Object.entries(o));
  it.each([
    ['CQ-WW-RTTY', { CQZ: '14', SRX: '7', STATE: 'NY' }, '14 NY'],
    ['cq-ww-rtty ', { SRX: '7', VE_PROV: 'ON' }, '7 ON'],
    ['CQ-WW-RTTY', { CQZ: '', SRX: '05', STATE: ' ', ARRL_SECT: 'EMA' }, '05 EMA'],
    ['NAQP-RTTY', { NAME: 'BOB', STATE: 'MA', SRX: '3' }, 'BOB MA'],
    ['MAKROTHEN-RTTY', { GRIDSQUARE: 'JN45', SRX: '3' }, 'JN45'],
    ['ARRL-RTTY', { SRX: '599', STATE: 'TX' }, '599 TX'],
    ['', { SRX: '  ', STATE: 'TX' }, 'TX'],
    ['NAQP-RTTY', {}, ''],
  ])('%s %j', (contest, record, want) => {
    expect(receivedExchange(r(record), contest)).toBe(want);
  });
});

describe('numbers of a record', () => {
  it.each([
    ['14.0875', 14_087_500],
    [' 14.085000', 14_085_000],
    ['7.0451235', 7_045_124],
    ['14.0000005', 14_000_001],
    ['1.4085e1', 14_085_000],
    ['14085E-3', 14_085_000],
    ['14.08 MHz', 14_080_000],
    ['.5', 500_000],
    ['', 0],
    ['abc', 0],
    ['-14.08', 0],
    ['1e30', 0],
    ['1e999999999', 0],
    ['0', 0],
  ])('FREQ %j gives %d Hz', (text, hz) => expect(freqHzOf(text)).toBe(hz));

  it.each([
    ['12', 12],
    [' 007 ', 7],
    ['12A', 12],
    ['4294967295', 4_294_967_295],
    ['4294967296', 0],
    ['99999999999999999999', 0],
    ['-5', 0],
    ['0', 0],
    ['x1', 0],
    [undefined, 0],
  ])('serial %j gives %d', (text, n) => expect(serialOf(text)).toBe(n));
});

describe('importAdif', () => {
  it('maps a record to a QSO', () => {
    const { qsos, skipped } = importAdif(
      adif({
        call: ' dl1ab ',
        QSO_DATE: '20240305',
        TIME_ON: '1708',
        FREQ: '14.0875',
        BAND: '40M',
        MODE: 'cw',
        RST_SENT: '579',
        STX_STRING: ' 001 ',
        SRX_STRING: '005',
        COMMENT: ' tnx ',
        NAME: 'jörg',
        QTH: 'köln',
        GRIDSQUARE: 'jo30',
        NOTES: 'not read',
      }),
      bandOf,
    );
    expect(skipped).toBe(0);
    expect(qsos).toHaveLength(1);
    const { id, ...rest } = qsos[0];
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(rest).toEqual({
      ts: Date.UTC(2024, 2, 5, 17, 8),
      call: 'DL1AB',
      freqHz: 14_087_500,
      band: '20m',
      mode: 'CW',
      rstSent: '579',
      rstRcvd: '599',
      exchSent: '001',
      exchRcvd: '005',
      serialSent: 1,
      note: 'tnx',
      name: 'JÖRG',
      qth: 'KÖLN',
      grid: 'JO30',
    });
  });

  it('keeps the band of the file without a frequency, and RTTY without a mode', () => {
    const [a, b, c] = importAdif(
      adif(
        { CALL: 'A1A', QSO_DATE: '20240305', BAND: '20M' },
        { CALL: 'B1B', QSO_DATE: '20240306', FREQ: '1e30', BAND: '40m', MODE: '' },
        { CALL: 'C1C', QSO_DATE: '20240307' },
      ),
      bandOf,
    ).qsos;
    expect([a.band, a.freqHz, a.mode]).toEqual(['20m', 0, 'RTTY']);
    expect([b.band, b.freqHz, b.mode]).toEqual(['40m', 0, 'RTTY']);
    expect(c.band).toBe('—');
  });

  it('skips and counts records without a call or a real moment, and keeps going', () => {
    const { qsos, skipped } = importAdif(
      adif(
        { CALL: 'A1A', QSO_DATE: '20241340', TIME_ON: '1200' },
        { CALL: ' ', QSO_DATE: '20240305' },
        { QSO_DATE: '20240305' },
        { CALL: 'B1B', QSO_DATE: '20240305', TIME_ON: '930' },
        { CALL: 'C1C', QSO_DATE: '20240305', STX: '99999999999', SRX: '1e30', FREQ: '-7' },
      ),
      bandOf,
    );
    expect(skipped).toBe(4);
    expect(qsos.map((q) => [q.call, q.freqHz, q.exchSent, q.exchRcvd, q.serialSent])).toEqual([['C1C', 0, '99999999999', '', 1]]);
  });

  it('numbers in time order after the highest serial', () => {
    const day = (d: string, t: string, more: Record<string, string> = {}) => ({ CALL: `K${d}${t}`, QSO_DATE: `202403${d}`, TIME_ON: t, ...more });
    const plain = importAdif(adif(day('07', '1200'), day('05', '1200'), day('06', '1200')), bandOf).qsos;
    expect(plain.map((q) => [q.call, q.serialSent])).toEqual([
      ['K051200', 1],
      ['K061200', 2],
      ['K071200', 3],
    ]);
    const mixed = importAdif(adif(day('05', '1200', { STX: '5' }), day('05', '1300'), day('05', '1100', { STX: '7' })), bandOf).qsos;
    expect(mixed.map((q) => q.serialSent)).toEqual([7, 5, 8]);
    const app = importAdif(adif(day('05', '1200', { APP_N1MM_SERIAL: '42', STX: '5' }), day('05', '1300', { APP_X_SERIAL: '', STX: '9' })), bandOf).qsos;
    expect(app.map((q) => q.serialSent)).toEqual([42, 9]);
    const equal = importAdif(adif({ CALL: 'FIRST', QSO_DATE: '20240305' }, { CALL: 'SECOND', QSO_DATE: '20240305' }), bandOf).qsos;
    expect(equal.map((q) => q.call)).toEqual(['FIRST', 'SECOND']);
  });

  it('takes the received exchange from the contest fields when there is no SRX_STRING', () => {
    const { qsos } = importAdif(
      adif(
        { CALL: 'A1A', QSO_DATE: '20240301', CQZ: '5', STATE: 'MA' },
        { CALL: 'B1B', QSO_DATE: '20240302', CONTEST_ID: 'CQ-WW-RTTY', CQZ: '14' },
        { CALL: 'C1C', QSO_DATE: '20240303', CQZ: '3', STATE: 'CA' },
        { CALL: 'D1D', QSO_DATE: '20240304', CONTEST_ID: 'NAQP-RTTY', NAME: 'BOB', STATE: 'TX', SRX_STRING: 'AL MA' },
      ),
      bandOf,
    );
    expect(qsos.map((q) => q.exchRcvd)).toEqual(['', '14', '3 CA', 'AL MA']);
  });
});

describe('file names', () => {
  it.each([
    ['AB1CD/P', 'CQ WW RTTY 2024!', 'ab1cd-p-cq-ww-rtty-2024.adi'],
    ['', 'Log 2024-03-05', 'zuv-rtty-log-2024-03-05.adi'],
    ['IK2ABC', '!!!', 'ik2abc-20240305.adi'],
    ['IK2ABC', '--Été--', 'ik2abc-t.adi'],
  ])('%s exporting %j proposes %s', (call, log, name) => {
    expect(exportFileName(call, log, Date.UTC(2024, 2, 5, 12))).toBe(name);
  });

  it.each([
    ['/home/op/logs/CQ WW 2024.adi', 'CQ WW 2024'],
    ['C:\\Logs\\contest.v2.ADIF', 'contest.v2'],
    ['plain', 'plain'],
  ])('%s becomes the log %j', (path, name) => expect(importLogName(path)).toBe(name));
});
