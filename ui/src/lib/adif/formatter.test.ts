import { describe, expect, it } from 'vitest';
import { qso } from '../log/testQsos';
import { adifFieldText, adifFileText, adifRecord } from './formatter';
import { AdifRecordCache } from './recordCache';
import { NO_STATION, type StationContext } from './station';

const AT = Date.UTC(2024, 2, 5, 17, 8, 9);
const bytes = (s: string) => new TextEncoder().encode(s).length;

describe('adifRecord', () => {
  it('writes the example QSO field by field', () => {
    const q = qso({ call: 'AB1CD', ts: AT, band: '20m', freqHz: 14_085_000, exchSent: '001' });
    expect(adifRecord(q)).toBe(
      '<CALL:5>AB1CD <QSO_DATE:8>20240305 <TIME_ON:6>170809 <BAND:3>20M <FREQ:9>14.085000 <MODE:4>RTTY ' +
        '<RST_SENT:3>599 <RST_RCVD:3>599 <STX_STRING:3>001 <STX:1>1 <EOR>',
    );
  });

  it('counts each length in UTF-8 bytes', () => {
    for (const name of ['JÖRG', 'JOSÉ', '😀😀', '李 华', 'ΔΗΜΗΤΡΗΣ', 'A\uD800B']) {
      const field = adifFieldText('NAME', name);
      expect(field).toBe(`<NAME:${bytes(name)}>${name}`);
    }
    expect(adifFieldText('NAME', 'JÖRG')).toBe('<NAME:5>JÖRG');
    expect(adifFieldText('COMMENT', '📻')).toBe('<COMMENT:4>📻');
  });

  it("writes each QSO's own mode, RTTY when it has none", () => {
    expect(adifRecord(qso({ mode: 'CW' }))).toContain('<MODE:2>CW ');
    expect(adifRecord(qso({ mode: 'FT8' }))).toContain('<MODE:3>FT8 ');
    expect(adifRecord(qso({ mode: '' }))).toContain('<MODE:4>RTTY ');
  });

  it('writes the numbers of exchanges as digits, never through a floating-point number', () => {
    const r = adifRecord(qso({ exchSent: '00012345678901234567890', exchRcvd: '005' }));
    expect(r).toContain('<STX_STRING:23>00012345678901234567890 <STX:20>12345678901234567890 ');
    expect(r).toContain('<SRX_STRING:3>005 <SRX:1>5 ');
    expect(adifRecord(qso({ exchRcvd: '599 NY' }))).toContain('<SRX_STRING:6>599 NY <EOR>');
    expect(adifRecord(qso({ exchRcvd: '599 NY' }))).not.toContain('<SRX:');
  });

  // With an empty exchange the QSO number went out in its place: the contest log must carry it.
  it.each([
    [{ exchSent: '', serialSent: 42 }, '<STX_STRING:3>042 <STX:2>42 '],
    [{ exchSent: '', serialSent: 1234 }, '<STX_STRING:4>1234 <STX:4>1234 '],
    [{ exchSent: '009', serialSent: 42 }, '<STX_STRING:3>009 <STX:1>9 '],
    [{ exchSent: '15', serialSent: 42 }, '<STX_STRING:2>15 <STX:2>15 '],
    [{ exchSent: '5NN NY', serialSent: 42 }, '<STX_STRING:6>5NN NY <EOR>'],
    [{ exchSent: '', serialSent: 0 }, null],
  ])('the exchange sent of %j is written as %j', (over, fields) => {
    const r = adifRecord(qso(over));
    if (fields === null) expect(r).not.toMatch(/<STX/);
    else expect(r).toContain(fields);
  });

  it('leaves out the band of no frequency and the receive frequency of 0', () => {
    for (const band of ['—', '?', '']) expect(adifRecord(qso({ band, freqHz: 0 }))).not.toMatch(/<BAND:|<FREQ:/);
    const split = adifRecord(qso({ freqHz: 14_080_000, freqRxHz: 14_081_500 }));
    expect(split).toContain('<FREQ:9>14.080000 <FREQ_RX:9>14.081500 <BAND_RX:3>20M <MODE:4>RTTY');
    expect(adifRecord(qso({ freqRxHz: 0 }))).not.toMatch(/FREQ_RX|BAND_RX/);
    expect(adifRecord(qso({ freqHz: 1_838_000 }))).toContain('<FREQ:8>1.838000');
  });

  it('adds the country, the station call and its locator', () => {
    const ctx: StationContext = {
      myCall: 'IK2ABC',
      myGrid: 'jn45aa',
      operators: [
        { call: 'IK2ABC', grid: '' },
        { call: 'IK2ZZZ', grid: 'jn55' },
      ],
      lookup: (call) => (call === 'DL1AB' ? { entity: { name: 'Fed. Rep. of Germany', prefix: 'DL' }, cont: 'EU', cq: 14, itu: 28 } : null),
    };
    const de = adifRecord(qso({ call: 'DL1AB', note: 'tnx', name: 'HANS' }), ctx);
    expect(de).toContain('<NAME:4>HANS ');
    expect(de).toContain(
      '<COUNTRY:20>Fed. Rep. of Germany <CONT:2>EU <CQZ:2>14 <ITUZ:2>28 <STATION_CALLSIGN:6>IK2ABC <OPERATOR:6>IK2ABC <MY_GRIDSQUARE:6>JN45AA <COMMENT:3>tnx <EOR>',
    );
    const byOther = adifRecord(qso({ call: 'K1X', operator: 'IK2ZZZ' }), ctx);
    expect(byOther).toContain('<STATION_CALLSIGN:6>IK2ZZZ <OPERATOR:6>IK2ZZZ <MY_GRIDSQUARE:4>JN55 <EOR>');
    expect(byOther).not.toContain('COUNTRY');
    expect(adifRecord(qso(), NO_STATION)).not.toMatch(/STATION_CALLSIGN|OPERATOR|MY_GRIDSQUARE/);
  });
});

describe('adifFileText', () => {
  it('gives the header and an empty line for no QSOs', () => {
    expect(adifFileText([], undefined, AT)).toBe(
      'ADIF export from ZUV-RTTY\n<ADIF_VER:5>3.1.4\n<PROGRAMID:8>ZUV-RTTY\n<CREATED_TIMESTAMP:15>20240305 170809\n<EOH>\n\n',
    );
  });

  it('puts one record per line in the order of the list', () => {
    const a = qso({ call: 'AA1A' });
    const b = qso({ call: 'BB2B' });
    const lines = adifFileText([b, a], undefined, AT).split('\n');
    expect(lines.slice(6)).toEqual([adifRecord(b), adifRecord(a), '']);
  });
});

describe('AdifRecordCache', () => {
  it('keeps a record per QSO object and starts afresh with another station or country data', () => {
    const cache = new AdifRecordCache();
    let calls = 0;
    const ctx = { ...NO_STATION, countryGeneration: 0, lookup: () => (calls++, null) };
    const q = qso();
    const first = cache.forContext(ctx).record(q);
    cache.forContext(ctx).record(q);
    expect(calls).toBe(1);
    expect(cache.forContext({ ...ctx }).hash(q)).toBe(cache.forContext(ctx).hash(q));
    cache.forContext({ ...ctx, countryGeneration: 1 }).record(q);
    expect(calls).toBe(2);
    expect(cache.forContext({ ...ctx, countryGeneration: 1, myCall: 'IK2ABC' }).record(q)).not.toBe(first);
  });
});
