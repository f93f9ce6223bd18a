import { describe, expect, it } from 'vitest';
import { defaultSettings, defaultSkimSegs, type Settings } from './defaults';
import { readSettings } from './load';
import { storedObject } from './save';

let ids = 0;
const newId = () => `op-test-${++ids}`;
const read = (stored: unknown, current: Settings = defaultSettings()) =>
  readSettings(current, typeof stored === 'string' ? stored : JSON.stringify(stored), newId);

describe('a stored object read key by key', () => {
  // key, stored value, value read (into a fresh instance).
  const cases: [keyof Settings, unknown, unknown][] = [
    ['decodeHistoryLines', 'abc', 100],
    ['decodeHistoryLines', 5, 20],
    ['decodeHistoryLines', 5000, 1000],
    ['decodeHistoryLines', 333.6, 334],
    ['decodeHistoryLines', null, 100],
    ['tciUrl', '', 'ws://127.0.0.1:50001'],
    ['tciUrl', 42, 'ws://127.0.0.1:50001'],
    ['tciUrl', 'ws://10.0.0.2:40001', 'ws://10.0.0.2:40001'],
    ['squelch', 150, 100],
    ['squelch', -3, 0],
    ['squelch', 42.6, 42.6],
    ['squelch', '70', 65],
    ['logFreqMode', 'mark', 'mark'],
    ['logFreqMode', 'MARK', 'dial'],
    ['udpEnabled', 1, true],
    ['udpEnabled', '', false],
    ['udpEnabled', null, false],
    ['udpHost', '', '127.0.0.1'],
    ['udpHost', ['x'], '127.0.0.1'],
    ['udpPort', 70000, 2333],
    ['udpPort', 0, 2333],
    ['udpPort', '2237', 2333],
    ['udpPort', 12060, 12060],
    ['udpFormat', 'n1mm', 'n1mm'],
    ['udpFormat', 'xml', 'adif'],
    ['udpLive', 0, false],
    ['rxMode', 'dx', 'both'],
    ['rxMode', 'std', 'both'],
    ['checkUpdates', false, false],
    ['onTop', 'yes', true],
    ['spotAllCalls', {}, true],
    ['txLevel', 0, 1],
    ['txLevel', 250, 100],
    ['txLevel', 55.5, 56],
    ['txLevel', true, 100],
    ['txDelay', 33, 33],
    ['txDelay', 500, 200],
    ['txDelay', '10', 0],
    ['ctrlFkeys', true, true],
    ['autoCqKey', 'F13', 'F1'],
    ['autoCqKey', 'f1', 'F1'],
    ['autoCqKey', 'CF12', 'CF12'],
    ['autoCqKey', 'F10', 'F10'],
    ['activeContest', 7, ''],
    ['activeContest', 'cqww', 'cqww'],
    ['contestFiles', { cqww: 'CQWW.txt', bad: 3 }, { cqww: 'CQWW.txt' }],
    ['contestFiles', [1, 2], {}],
    ['contestColumns', 'x', {}],
    ['namesFile', null, null],
    ['namesFile', 'NAMES.txt', 'NAMES.txt'],
    ['namesFile', 5, null],
    ['autoCqSec', 0, 1],
    ['autoCqSec', 1000, 300],
    ['autoCqSec', 'x', 10],
    ['fkeysGlobal', 1, true],
    ['exch', '15 co and more text here', '15 CO AND MORE T'],
    ['exch', 15, ''],
    ['exchFix', true, true],
    ['adifFolder', null, ''],
    ['recFolder', '/tmp/rec', '/tmp/rec'],
    ['nb', false, false],
    ['notch', 0, false],
    ['offsetAuto', false, false],
    ['myCall', 'ik2abc', 'IK2ABC'],
    ['myGrid', 'jn45', 'JN45'],
    ['myName', 'Mario', 'Mario'],
    ['myQth', 42, ''],
    ['scpPath', ['a'], ''],
  ];
  it.each(cases)('%s: %j reads as %j', (key, stored, expected) => {
    expect(read({ [key]: stored }).settings[key]).toEqual(expected);
  });

  it('reads the manual carrier offset from diglOffsetHz', () => {
    expect(read({ diglOffsetHz: 1500.4 }).settings.offsetHz).toBe(1500);
    expect(read({ diglOffsetHz: 9000 }).settings.offsetHz).toBe(4000);
    expect(read({ diglOffsetHz: 'x' }).settings.offsetHz).toBe(2125);
    expect(read({ offsetHz: 100 }).settings.offsetHz).toBe(2125);
  });

  it('reads an old squelch default of 30 as 65 unless the object is of the new revision', () => {
    expect(read({ squelch: 30 }).settings.squelch).toBe(65);
    expect(read({ squelch: 30, sqRev: 1 }).settings.squelch).toBe(65);
    expect(read({ squelch: 30, sqRev: 2 }).settings.squelch).toBe(30);
    expect(read({ squelch: 31 }).settings.squelch).toBe(31);
  });

  it('keeps the current value of a key that is absent or fails its rule, but always assigns the station texts', () => {
    const current = { ...defaultSettings(), txLevel: 40, udpPort: 5000, scpPath: '/x/MASTER.SCP', adifFolder: '/adif' };
    const s = read({ txLevel: 'loud' }, current).settings;
    expect(s.txLevel).toBe(40);
    expect(s.udpPort).toBe(5000);
    expect(s.scpPath).toBe('');
    expect(s.adifFolder).toBe('');
  });

  it('gives every default, one operator with a new id and that operator active, for an empty storage', () => {
    for (const text of [null, '']) {
      const r = readSettings(defaultSettings(), text, () => 'op-fresh');
      expect(r.error).toBeUndefined();
      const { operators, activeOperatorId, ...rest } = r.settings;
      const { operators: _o, activeOperatorId: _a, ...defaults } = defaultSettings();
      expect(rest).toEqual(defaults);
      expect(operators).toEqual([{ id: 'op-fresh', call: '', name: '', qth: '', grid: '' }]);
      expect(activeOperatorId).toBe('op-fresh');
    }
  });

  it.each([
    ['truncated', '{"myCall":"IK2ABC","txLevel":5'],
    ['not JSON', 'hello'],
    ['a number', '42'],
    ['a list', '[1,2,3]'],
    ['null', 'null'],
  ])('keeps every current value for a %s text, and still builds the operator list', (_what, text) => {
    const current = { ...defaultSettings(), txLevel: 40 };
    const r = readSettings(current, text, () => 'op-x');
    expect(r.error).toBeDefined();
    expect(r.settings.txLevel).toBe(40);
    expect(r.settings.operators).toHaveLength(1);
    expect(r.settings.activeOperatorId).toBe('op-x');
  });

  it('reads an object full of wrong types as the defaults, key by key', () => {
    const junk: Record<string, unknown> = {};
    for (const key of Object.keys(storedObject(defaultSettings()))) junk[key] = { wrong: [1, 'type'] };
    const s = read(junk).settings;
    const d = defaultSettings();
    // Booleans read an object as true (its truth value); everything else falls back to its default.
    for (const key of ['udpEnabled', 'udpLive', 'checkUpdates', 'onTop', 'spotAllCalls', 'ctrlFkeys', 'fkeysGlobal', 'exchFix', 'nb', 'notch', 'offsetAuto'] as const) {
      expect(s[key]).toBe(true);
    }
    expect(s.cluster).toEqual(d.cluster);
    expect(s.fonts).toEqual(d.fonts);
    expect(s.skimSegs).toEqual(d.skimSegs);
    expect(s.logCols).toEqual(d.logCols);
    expect(s.logColSets).toEqual(d.logColSets);
    for (const key of ['decodeHistoryLines', 'tciUrl', 'squelch', 'logFreqMode', 'udpHost', 'udpPort', 'udpFormat', 'txLevel', 'txDelay', 'autoCqKey', 'activeContest', 'contestFiles', 'contestColumns', 'namesFile', 'autoCqSec', 'exch', 'offsetHz', 'myCall', 'scpPath'] as const) {
      expect(s[key], key).toEqual(d[key]);
    }
  });
});

describe('fonts', () => {
  it('overlays each stored entry on the default entry; a field of the wrong type keeps the default', () => {
    const s = read({ fonts: { decoder: { size: 20 }, entry: { family: 'DejaVu Sans Mono', slashedZero: true, size: 'big' }, log: 'x' } }).settings;
    expect(s.fonts.decoder).toEqual({ family: '', size: 20, slashedZero: false });
    expect(s.fonts.entry).toEqual({ family: 'DejaVu Sans Mono', size: 0, slashedZero: true });
    expect(s.fonts.log).toEqual({ family: '', size: 0, slashedZero: false });
  });
});

describe('operators', () => {
  it('drops entries without a text id or with an id seen before, and upper-cases call and grid', () => {
    const s = read({
      operators: [{ id: 'a', call: 'ik2abc', name: 'Mario', qth: 'Milano', grid: 'jn45aa' }, { call: 'X' }, { id: 7 }, null, 'op', { id: 'a', call: 'I2TWIN' }],
      activeOperatorId: 'a',
    }).settings;
    expect(s.operators).toEqual([{ id: 'a', call: 'IK2ABC', name: 'Mario', qth: 'Milano', grid: 'JN45AA' }]);
    expect([s.myCall, s.myName, s.myQth, s.myGrid]).toEqual(['IK2ABC', 'Mario', 'Milano', 'JN45AA']);
  });

  it('builds the operator from the stored station fields when no entry remains', () => {
    const s = read({ myCall: 'i2xyz', myName: 'LUCA', operators: [{ call: 'NOID' }] }).settings;
    expect(s.operators).toHaveLength(1);
    expect(s.operators[0]).toMatchObject({ call: 'I2XYZ', name: 'LUCA', qth: '', grid: '' });
    expect(s.activeOperatorId).toBe(s.operators[0].id);
  });

  it('makes the first operator active when the stored id names none', () => {
    const s = read({ operators: [{ id: 'a', call: 'A1AA' }, { id: 'b', call: 'B1BB' }], activeOperatorId: 'zz', myCall: 'B1BB' }).settings;
    expect(s.activeOperatorId).toBe('a');
    expect(s.myCall).toBe('A1AA');
  });
});

describe('cluster', () => {
  it('keeps the first 21 of 30 buttons, fills 3 to 21, drops buttons whose command is not a text', () => {
    const many = Array.from({ length: 30 }, (_, i) => ({ label: `B${i}`, command: `c${i}` }));
    expect(read({ cluster: { macros: many } }).settings.cluster.macros).toEqual(many.slice(0, 21));
    const few = read({ cluster: { macros: [{ label: 'A', command: 'a' }, { label: 'B', command: 5 }, { command: 'c' }, { label: 3, command: 'd' }] } }).settings.cluster.macros;
    expect(few.slice(0, 4)).toEqual([{ label: 'A', command: 'a' }, { label: '', command: 'c' }, { label: '3', command: 'd' }, { label: '', command: '' }]);
    expect(few).toHaveLength(21);
    expect(read({ cluster: { macros: 'x' } }).settings.cluster.macros).toEqual(Array.from({ length: 21 }, () => ({ label: '', command: '' })));
  });

  it('checks keepMin, bandMode, bands and continents and keeps the default for fields of the wrong type', () => {
    const c = read({ cluster: { keepMin: 7, bandMode: 'x', bands: 'x', continents: ['EU', 'XX', 3, 'NA'], host: 7, port: 'x', enabled: 'yes', call: 'i2abc' } }).settings.cluster;
    expect(c.keepMin).toBe(15);
    expect(c.bandMode).toBe('auto');
    expect(c.bands).toEqual([]);
    expect(c.continents).toEqual(['EU', 'NA']);
    expect(c.host).toBe('dxfun.com');
    expect(c.port).toBe(8000);
    expect(c.enabled).toBe(false);
    expect(c.call).toBe('i2abc');
    expect(read({ cluster: { keepMin: 30 } }).settings.cluster.keepMin).toBe(30);
  });

  it('takes a clear-text password of an older object into memory and reports it', () => {
    const r = read({ cluster: { password: 'secret' } });
    expect(r.settings.cluster.password).toBe('secret');
    expect(r.legacyPassword).toBe('secret');
    // The password already in memory survives a reload of an object that carries none.
    const again = read({ cluster: { password: '' } }, r.settings);
    expect(again.settings.cluster.password).toBe('secret');
    expect(again.legacyPassword).toBeUndefined();
  });
});

describe('skimmer segments', () => {
  it('takes only pairs of two numbers above 0', () => {
    const s = read({ skimSegs: { '160m': { '50': [0, 1850], '20': [1805.5, 1830], '100': [1800] }, '6m': { '20': [50000, 50020] }, '40m': 'x' } }).settings;
    const d = defaultSkimSegs();
    expect(s.skimSegs['160m']['50']).toEqual(d['160m']['50']);
    expect(s.skimSegs['160m']['20']).toEqual([1805.5, 1830]);
    expect(s.skimSegs['160m']['100']).toEqual([1800, 1900]);
    expect(s.skimSegs['40m']).toEqual(d['40m']);
    expect(Object.keys(s.skimSegs)).not.toContain('6m');
  });
});

describe('log columns', () => {
  const contest = ['num', 'utc', 'band', 'freq', 'rstSent', 'exchSent', 'rstRcvd', 'exchRcvd'];
  it('selects the contest set for an old object whose columns are the contest set', () => {
    const s = read({ logCols: [...contest].reverse() }).settings;
    expect(s.logColSet).toBe('contest');
    expect(s.logCols).toEqual(contest);
  });
  it('stores any other old list as the general set, in canonical order, unknown ids dropped', () => {
    const s = read({ logCols: ['op', 'call', 'num', 'note'] }).settings;
    expect(s.logColSet).toBe('general');
    expect(s.logCols).toEqual(['num', 'note', 'op']);
    expect(s.logColSets.general).toEqual(['num', 'note', 'op']);
    expect(s.logColSets.contest).toEqual(contest);
  });
  it('takes the stored sets and the current set of a new object', () => {
    const s = read({ logColSet: 'expedition', logColSets: { expedition: ['op', 'num'], contest: 'x' }, logCols: ['num'] }).settings;
    expect(s.logColSet).toBe('expedition');
    expect(s.logCols).toEqual(['num', 'op']);
    expect(s.logColSets.contest).toEqual(contest);
    expect(read({ logColSet: 'other' }).settings.logColSet).toBe('general');
  });
});

describe('the stored form', () => {
  it('has the 45 keys in order, sqRev 2, the offset under diglOffsetHz and never a password', () => {
    const s = { ...defaultSettings(), offsetHz: 1500 };
    s.cluster = { ...s.cluster, password: 'secret' };
    const o = storedObject(s);
    const keys = Object.keys(o);
    expect(keys).toHaveLength(45);
    expect(keys.slice(0, 10)).toEqual(['myCall', 'myName', 'myQth', 'myGrid', 'scpPath', 'decodeHistoryLines', 'tciUrl', 'fonts', 'squelch', 'sqRev']);
    expect(keys.slice(-3)).toEqual(['offsetAuto', 'diglOffsetHz', 'skimSegs']);
    expect(o.sqRev).toBe(2);
    expect(o.diglOffsetHz).toBe(1500);
    expect((o.cluster as { password: string }).password).toBe('');
    expect(JSON.stringify(o)).not.toContain('secret');
  });

  it('reads back what it wrote', () => {
    const s = { ...defaultSettings(), myCall: 'IK2ABC', txDelay: 35, udpFormat: 'wsjtx' as const, squelch: 30 };
    s.operators = [{ id: 'op-1', call: 'IK2ABC', name: '', qth: '', grid: '' }];
    s.activeOperatorId = 'op-1';
    expect(readSettings(defaultSettings(), JSON.stringify(storedObject(s))).settings).toEqual(s);
  });
});
