import { describe, expect, it } from 'vitest';
import { qso } from '../log/testQsos';
import type { LiveStatus } from '../stores/storeTypes';
import { appInfo, contactInfo, lookupInfo, n1mmBand, radioInfo, tenHz, xmlEscape } from './n1mm';
import { NO_STATION, type StationContext } from './station';
import { loggedAdif, wsjtxQso, wsjtxStatus } from './wsjtx';

/** The elements of a document in order, as [name, text] pairs; the document's lines are checked whole. */
function elements(doc: string, root: string): [string, string][] {
  const lines = doc.split('\n');
  expect(lines[0]).toBe('<?xml version="1.0" encoding="utf-8"?>');
  expect(lines[1]).toBe(`<${root}>`);
  expect(lines.at(-2)).toBe(`</${root}>`);
  expect(lines.at(-1)).toBe('');
  return lines.slice(2, -2).map((l) => {
    const m = /^\t<([A-Za-z0-9]+)>(.*)<\/([A-Za-z0-9]+)>$/.exec(l);
    expect(m, l).not.toBeNull();
    expect(m![3]).toBe(m![1]);
    return [m![1], m![2]];
  });
}

const station: StationContext = {
  myCall: 'IK2ABC',
  myGrid: 'JN45',
  operators: [],
  lookup: (call) => (call === 'DL1AB' ? { entity: { name: 'Germany', prefix: 'DL' }, cont: 'EU', cq: 14, itu: 28 } : null),
};

const live: LiveStatus = { freqHz: 14_080_005, call: 'DL1AB', rstSent: '579', transmitting: true, txEnabled: true, myCall: 'IK2ABC', myGrid: 'JN45' };

describe('N1MM+ documents', () => {
  it('writes contactinfo with its 45 elements in order', () => {
    const q = qso({
      id: '0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9',
      ts: Date.UTC(2026, 9, 17, 9, 5, 3),
      call: 'DL1AB',
      freqHz: 14_080_000,
      exchSent: '007',
      exchRcvd: '05',
      name: 'R&D',
      note: 'a<b>"c\'',
    });
    const els = elements(contactInfo(q, station), 'contactinfo');
    expect(els.map(([n]) => n)).toEqual([
      'app', 'contestname', 'contestnr', 'timestamp', 'mycall', 'band', 'rxfreq', 'txfreq', 'operator', 'mode', 'call',
      'countryprefix', 'wpxprefix', 'stationprefix', 'continent', 'snt', 'sntnr', 'rcv', 'rcvnr', 'gridsquare', 'exchange1',
      'section', 'comment', 'qth', 'name', 'power', 'misctext', 'zone', 'prec', 'ck', 'ismultiplier1', 'ismultiplier2',
      'ismultiplier3', 'points', 'radionr', 'run1run2', 'RoverLocation', 'RadioInterfaced', 'NetworkedCompNr', 'IsOriginal',
      'NetBiosName', 'IsRunQSO', 'StationName', 'ID', 'IsClaimedQso',
    ]);
    const v = Object.fromEntries(els);
    expect(v).toMatchObject({
      app: 'N1MM',
      timestamp: '2026-10-17 09:05:03',
      mycall: 'IK2ABC',
      band: '14',
      rxfreq: '1408000',
      txfreq: '1408000',
      operator: 'IK2ABC',
      mode: 'RTTY',
      countryprefix: 'DL',
      continent: 'EU',
      stationprefix: 'IK2ABC',
      sntnr: '7',
      rcvnr: '5',
      exchange1: '',
      name: 'R&amp;D',
      comment: 'a&lt;b&gt;&quot;c&apos;',
      zone: '14',
      ID: '0f1e2d3c4b5a49788695a4b3c2d1e0f9',
      IsClaimedQso: 'True',
    });
  });

  it.each([
    [{ exchSent: 'NY', serialSent: 12 }, '12', '0', ''],
    [{ exchRcvd: 'NY' }, undefined, '0', 'NY'],
    [{ exchSent: '0000', exchRcvd: '000' }, '0', '0', ''],
  ])('serials and exchange of %j', (over, sntnr, rcvnr, exchange1) => {
    const v = Object.fromEntries(elements(contactInfo(qso(over), NO_STATION), 'contactinfo'));
    if (sntnr !== undefined) expect(v.sntnr).toBe(sntnr);
    expect([v.rcvnr, v.exchange1]).toEqual([rcvnr, exchange1]);
  });

  it('writes the receive frequency of a split QSO, and the own call when the QSO has no operator', () => {
    const v = Object.fromEntries(elements(contactInfo(qso({ freqHz: 7_040_000, freqRxHz: 7_041_234, operator: 'IK2ZZZ' }), station), 'contactinfo'));
    expect([v.rxfreq, v.txfreq, v.mycall, v.operator, v.countryprefix, v.zone]).toEqual(['704123', '704000', 'IK2ZZZ', 'IK2ZZZ', '', '']);
  });

  it.each([
    [14_080_000, 1_408_000, '14'],
    [14_080_005, 1_408_001, '14'],
    [14_080_004, 1_408_000, '14'],
    [3_900_000, 390_000, '3.5'],
    [5_300_000, 530_000, '5'],
    [18_100_000, 1_810_000, '18'],
    [432_100_000, 43_210_000, '432'],
    [29_800_000, 2_980_000, '29'],
    [10_200_000, 1_020_000, '10'],
    [1_000_000, 100_000, '1'],
    [500_000, 50_000, ''],
    [0, 0, ''],
  ])('%d Hz is %d in 10 Hz and band %j', (hz, ten, band) => {
    expect(tenHz(hz)).toBe(ten);
    expect(n1mmBand(hz)).toBe(band);
  });

  it('escapes in order', () => {
    expect(xmlEscape(`&lt; <a href="x">'</a>`)).toBe('&amp;lt; &lt;a href=&quot;x&quot;&gt;&apos;&lt;/a&gt;');
  });

  it('writes lookupinfo, RadioInfo and AppInfo of the live state', () => {
    const look = Object.fromEntries(elements(lookupInfo(live, station, Date.UTC(2026, 0, 2, 3, 4, 5)), 'lookupinfo'));
    expect(look).toMatchObject({ timestamp: '2026-01-02 03:04:05', call: 'DL1AB', txfreq: '1408001', rxfreq: '1408001', snt: '579', rcv: '', sntnr: '0', rcvnr: '0', ID: '0'.repeat(32), countryprefix: 'DL', mycall: 'IK2ABC' });
    expect(elements(radioInfo(live), 'RadioInfo')).toEqual([
      ['app', 'N1MM'], ['StationName', 'ZUV-RTTY'], ['RadioNr', '1'], ['Freq', '1408001'], ['TXFreq', '1408001'], ['Mode', 'RTTY'],
      ['mycall', 'IK2ABC'], ['OpCall', 'IK2ABC'], ['IsRunning', 'False'], ['FocusEntry', '0'], ['EntryWindowHwnd', '0'], ['Antenna', '0'],
      ['Rotors', ''], ['FocusRadioNr', '1'], ['IsStereo', 'False'], ['IsSplit', 'False'], ['ActiveRadioNr', '1'], ['IsTransmitting', 'True'],
      ['FunctionKeyCaption', ''], ['RadioName', 'TCI'], ['AuxAntSelected', '-1'], ['AuxAntSelectedName', ''], ['IsConnected', 'True'],
    ]);
    expect(appInfo()).toBe(
      '<?xml version="1.0" encoding="utf-8"?>\n<AppInfo>\n\t<app>N1MM</app>\n\t<dbname>ZUV-RTTY</dbname>\n\t<contestnr>1</contestnr>\n\t<contestname>DX</contestname>\n\t<StationName>ZUV-RTTY</StationName>\n</AppInfo>\n',
    );
  });
});

describe('WSJT-X records', () => {
  it('writes WsjtxQso with its 17 keys in order', () => {
    const q = qso({ id: 'x', ts: 1_700_000_000_123, call: 'DL1AB', freqHz: 14_080_000.6, grid: 'JO30', note: 'tnx', name: 'HANS', exchSent: '', serialSent: 7, exchRcvd: '14' });
    expect(wsjtxQso(q, 'IK2ABC', 'JN45')).toBe(
      '{"time_off_ms":1700000000123,"time_on_ms":1700000000123,"dx_call":"DL1AB","dx_grid":"JO30","tx_freq_hz":14080001,"mode":"RTTY",' +
        '"report_sent":"599","report_rcvd":"599","tx_power":"","comments":"tnx","name":"HANS","operator_call":"IK2ABC","my_call":"IK2ABC",' +
        '"my_grid":"JN45","exch_sent":"007","exch_rcvd":"14","prop_mode":""}',
    );
  });

  it.each([
    [{ exchSent: '', serialSent: 1234 }, '1234'],
    [{ exchSent: '', serialSent: 0 }, ''],
    [{ exchSent: '5NN 14', serialSent: 3 }, '5NN 14'],
  ])('exch_sent of %j is %j', (over, want) => {
    expect(JSON.parse(wsjtxQso(qso(over), '', '')).exch_sent).toBe(want);
  });

  it('takes the operator of the QSO and never a negative frequency', () => {
    const j = JSON.parse(wsjtxQso(qso({ operator: 'IK2ZZZ', freqHz: -5, mode: '' }), 'IK2ABC', ''));
    expect([j.operator_call, j.my_call, j.tx_freq_hz, j.mode]).toEqual(['IK2ZZZ', 'IK2ABC', 0, 'RTTY']);
  });

  it('writes WsjtxStatus of the live state', () => {
    expect(wsjtxStatus(live)).toBe(
      '{"dial_hz":14080005,"mode":"RTTY","dx_call":"DL1AB","report":"579","tx_mode":"RTTY","tx_enabled":true,"transmitting":true,' +
        '"decoding":false,"rx_df":0,"tx_df":0,"de_call":"IK2ABC","de_grid":"JN45","dx_grid":"","tx_message":""}',
    );
    expect(JSON.parse(wsjtxStatus({ ...live, call: '', transmitting: false }))).toMatchObject({ report: '', decoding: true });
  });

  it('wraps a record as Logged ADIF', () => {
    expect(loggedAdif('<CALL:3>K1X <EOR>')).toBe('\n<adif_ver:5>3.1.4\n<programid:8>ZUV-RTTY\n<EOH>\n<CALL:3>K1X <EOR>\n');
  });
});
