import { describe, expect, it } from 'vitest';
import { LogIndex, findQsos } from './logIndex';
import type { LogOp } from './records';
import { qso } from './testQsos';

function indexOf(...serials: number[]): LogIndex {
  const ix = new LogIndex();
  ix.setAll(serials.map((s) => qso({ serialSent: s })));
  return ix;
}

describe('next serial', () => {
  it.each<[string, number[], (ix: LogIndex) => LogOp, number]>([
    ['an empty log, adding 1', [], () => ({ op: 'add', qso: qso({ serialSent: 1 }) }), 2],
    ['at 12, adding 7', [11], () => ({ op: 'add', qso: qso({ serialSent: 7 }) }), 12],
    ['at 12, adding 12', [11], () => ({ op: 'add', qso: qso({ serialSent: 12 }) }), 13],
    ['at 12, adding 11', [11], () => ({ op: 'add', qso: qso({ serialSent: 11 }) }), 12],
    ['removing the highest', [3, 9, 5], (ix) => ({ op: 'remove', id: ix.qsos[1].id }), 6],
    ['removing the only QSO', [1], (ix) => ({ op: 'remove', id: ix.qsos[0].id }), 1],
    ['updating the highest to 2', [3, 9], (ix) => ({ op: 'update', qso: { ...ix.qsos[1], serialSent: 2 } }), 10],
    ['clear', [3, 9], () => ({ op: 'clear' }), 1],
    ['a remove of an unknown id', [4], () => ({ op: 'remove', id: 'nope' }), 5],
  ])('%s', (_what, serials, op, next) => {
    const ix = indexOf(...serials);
    ix.apply(op(ix));
    expect(ix.nextSerial).toBe(next);
  });

  it('is the highest plus one, wherever it stands in the file', () => {
    expect(indexOf(41, 3, 17).nextSerial).toBe(42);
    expect(indexOf().nextSerial).toBe(1);
  });
});

describe('operations follow the back end', () => {
  it('an add of an id already in the log changes nothing', () => {
    const ix = indexOf(1);
    expect(ix.apply({ op: 'add', qso: { ...ix.qsos[0], call: 'X1XX' } })).toBe(false);
    expect(ix.qsos.map((q) => q.call)).toEqual(['K1ABC']);
  });

  it('an update replaces the last QSO with that id, as the file does', () => {
    const a = qso({ id: 'twin', call: 'AA1AA' });
    const b = qso({ id: 'twin', call: 'BB1BB' });
    const ix = new LogIndex();
    ix.setAll([a, qso(), b]);
    ix.apply({ op: 'update', qso: { ...b, call: 'CC1CC' } });
    expect(ix.qsos.map((q) => q.call)).toEqual(['AA1AA', 'K1ABC', 'CC1CC']);
    expect(ix.hasCall('BB1BB')).toBe(false);
    expect(ix.qsosOf('AA1AA')).toHaveLength(1);
  });

  it('a remove takes every QSO with that id; an update of an unknown id adds nothing', () => {
    const ix = new LogIndex();
    ix.setAll([qso({ id: 'twin' }), qso(), qso({ id: 'twin' })]);
    ix.apply({ op: 'remove', id: 'twin' });
    expect(ix.qsos).toHaveLength(1);
    expect(ix.qsosOf('K1ABC')).toHaveLength(1);
    expect(ix.apply({ op: 'update', qso: qso({ id: 'ghost' }) })).toBe(false);
    expect(ix.qsos).toHaveLength(1);
  });

  it('each change gives a new list; the old one stays as it was', () => {
    const ix = indexOf(1);
    const before = ix.qsos;
    ix.apply({ op: 'add', qso: qso() });
    expect(before).toHaveLength(1);
    expect(ix.qsos).not.toBe(before);
  });
});

describe('questions', () => {
  const ix = new LogIndex();
  ix.setAll([
    qso({ call: 'DL1ABC', band: '20m', ts: 3 }),
    qso({ call: 'DL1ABC', band: '20m', ts: 1 }),
    qso({ call: 'DL1ABC', band: '40m', ts: 2 }),
    qso({ call: 'I2XYZ', band: '—', freqHz: 0 }),
  ]);

  it.each([
    ['DL1ABC', '20m', true],
    [' dl1abc ', '20m', true],
    ['DL1ABC', '15m', false],
    ['DL1ABC', '', false],
    ['', '20m', false],
    ['I2XYZ', '—', false],
  ])('isDupe(%j, %j) is %j', (call, band, out) => expect(ix.isDupe(call, band)).toBe(out));

  it('the QSOs, bands and band calls of a call', () => {
    expect(ix.qsosOf(' dl1abc ').map((q) => q.ts)).toEqual([3, 1, 2]);
    expect(ix.qsosOf('NOBODY')).toEqual([]);
    expect([...ix.bandsOf('dl1abc')]).toEqual([
      ['20m', 2],
      ['40m', 1],
    ]);
    expect([...ix.callsOn('20m')]).toEqual(['DL1ABC']);
  });

  it('the calls of a band follow adds, updates and removes', () => {
    const iy = indexOf(1);
    expect([...iy.callsOn('20m')]).toEqual(['K1ABC']);
    iy.apply({ op: 'add', qso: qso({ call: 'W1AW' }) });
    expect([...iy.callsOn('20m')]).toEqual(['K1ABC', 'W1AW']);
    iy.apply({ op: 'update', qso: { ...iy.qsos[0], band: '40m' } });
    expect([...iy.callsOn('20m')]).toEqual(['W1AW']);
    expect([...iy.callsOn('40m')]).toEqual(['K1ABC']);
    iy.apply({ op: 'remove', id: iy.qsos[1].id });
    expect([...iy.callsOn('20m')]).toEqual([]);
  });

  // A view keeps what a question gave it and compares by identity: an edit must hand out new
  // objects for what it changed, and leave the ones it handed out before as they were.
  it.each<[string, (ix: LogIndex) => LogOp]>([
    ['an add', () => ({ op: 'add', qso: qso({ call: 'K1ABC', band: '20m' }) })],
    ['an update', (ix) => ({ op: 'update', qso: { ...ix.qsos[1], exchRcvd: '15' } })],
    ['a remove', (ix) => ({ op: 'remove', id: ix.qsos[1].id })],
  ])('%s of a call worked twice gives new answers and keeps the old ones', (_what, op) => {
    const iy = new LogIndex();
    iy.setAll([qso({ call: 'K1ABC' }), qso({ call: 'K1ABC' }), qso({ call: 'W1AW', band: '40m' })]);
    const calls = iy.qsosOf('K1ABC');
    const callsCopy = [...calls];
    const on20 = iy.callsOn('20m');
    const on40 = iy.callsOn('40m');
    const change = op(iy);
    iy.apply(change);
    expect(calls).toEqual(callsCopy);
    expect(iy.qsosOf('K1ABC')).not.toBe(calls);
    expect(iy.qsosOf('K1ABC')).toEqual(iy.qsos.filter((q) => q.call === 'K1ABC'));
    expect(iy.qsosOf('W1AW')).toHaveLength(1);
    expect([...on20]).toEqual(['K1ABC']);
    expect(iy.callsOn('40m')).toBe(on40);
  });

  it('a new call on a band gives a new set of its calls', () => {
    const iy = indexOf(1);
    const on20 = iy.callsOn('20m');
    iy.apply({ op: 'add', qso: qso({ call: 'W1AW' }) });
    expect([...on20]).toEqual(['K1ABC']);
    expect([...iy.callsOn('20m')]).toEqual(['K1ABC', 'W1AW']);
  });

  it('after an update the QSOs of the call are in time order', () => {
    const iy = new LogIndex();
    iy.setAll([qso({ ts: 10 }), qso({ ts: 20 })]);
    iy.apply({ op: 'update', qso: { ...iy.qsos[0], ts: 30 } });
    expect(iy.qsosOf('K1ABC').map((q) => q.ts)).toEqual([20, 30]);
    // The log keeps its file order.
    expect(iy.qsos.map((q) => q.ts)).toEqual([30, 20]);
  });
});

describe('building in slices', () => {
  it('keeps answering from the old list until the new one is taken whole', async () => {
    const ix = new LogIndex();
    ix.setAll([qso({ call: 'OLD1', band: '20m', serialSent: 4 })]);
    const next = Array.from({ length: 1000 }, (_, i) => qso({ call: `K${i % 50}NEW`, band: '40m', serialSent: i + 1 }));
    let pauses = 0;
    const slicer = {
      due: () => true,
      pause: async () => {
        pauses++;
        expect([ix.hasCall('OLD1'), ix.hasCall('K1NEW'), ix.nextSerial]).toEqual([true, false, 5]);
      },
    };
    await ix.setAllInSlices(next, slicer);
    expect(pauses).toBe(1000);
    const whole = new LogIndex();
    whole.setAll(next);
    expect([ix.qsos, ix.nextSerial, ix.hasCall('OLD1')]).toEqual([next, 1001, false]);
    expect(ix.qsosOf('k7new')).toEqual(whole.qsosOf('K7NEW'));
    expect(ix.isDupe('K7NEW', '40m')).toBe(true);
  });
});

describe('find', () => {
  it('6000 matches give the 5000 newest, newest first, and the total', () => {
    const list = Array.from({ length: 6000 }, (_, i) => qso({ call: `K${i % 10}ZZ${i}`, ts: (i * 7919) % 6000 }));
    list.push(qso({ call: 'W1AW', ts: 99_999 }));
    const r = findQsos(list, ' zz ');
    expect(r.total).toBe(6000);
    expect(r.qsos).toHaveLength(5000);
    expect(r.qsos[0].ts).toBe(5999);
    expect(r.qsos[4999].ts).toBe(1000);
  });

  it('an empty text finds nothing; a fragment anywhere in the call counts; a limit cuts', () => {
    const list = [qso({ call: 'QB9TLM' }), qso({ call: 'QB9TLN' }), qso({ call: 'QB9TLM/P' }), qso({ call: 'K1ABC' })];
    expect(findQsos(list, '  ')).toEqual({ qsos: [], total: 0 });
    expect(findQsos(list, 'qb9tl').qsos.map((q) => q.call)).toEqual(['QB9TLM/P', 'QB9TLN', 'QB9TLM']);
    expect(findQsos(list, '/P').total).toBe(1);
    expect(findQsos(list, 'QB9', 2)).toMatchObject({ total: 3, qsos: [{ call: 'QB9TLM/P' }, { call: 'QB9TLN' }] });
  });
});
