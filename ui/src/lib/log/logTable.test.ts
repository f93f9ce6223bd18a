import { describe, expect, it } from 'vitest';
import { cellChanges, cellEditText, quickEditChanges, type EditableColumn, type QuickMode } from './editRules';
import { PAGE_ROWS, cellText, cellTip, logDates, nearEnd, qsoCount, recentHeading, shownRows, spanOf, tableColumns, visibleRange } from './logTable';
import { tilesOf } from './workedTiles';
import { findQsos } from './logIndex';
import { withChanges } from './records';
import { qso } from './testQsos';

const en = (_it: string, en: string) => en;
const it_ = (it: string) => it;

describe('a corrected cell', () => {
  it.each<[EditableColumn, string, object | null]>([
    ['call', ' dl1/ab!c ', { call: 'DL1/ABC' }],
    ['call', 'a!', null],
    ['call', '7.045.000', null],
    ['freq', '14085', { freqHz: 14_085_000, band: '20m' }],
    ['freq', '14.085', { freqHz: 14_085_000, band: '20m' }],
    ['freq', '7.045.000', { freqHz: 7_045_000, band: '40m' }],
    ['freq', 'abc', null],
    ['rstSent', ' 5nn ', { rstSent: '5NN' }],
    ['exchRcvd', '', { exchRcvd: '' }],
    ['name', ' mario ', { name: 'MARIO' }],
    ['qth', '', { qth: undefined }],
    ['grid', 'jn 45 ab', { grid: 'JN45AB' }],
    ['grid', '  ', { grid: undefined }],
    ['note', ' Nice Sig ', { note: 'Nice Sig' }],
    ['note', ' ', { note: undefined }],
  ])('%s edited to %j changes %j', (col, text, out) => expect(cellChanges(col, text)).toEqual(out));

  it('emptied optional fields leave the record; the editor starts from the shown text', () => {
    const q = qso({ note: 'x', grid: 'JN45', freqHz: 7_045_000 });
    const changed = withChanges(q, { ...cellChanges('note', '')!, ...cellChanges('grid', '')! });
    expect('note' in changed || 'grid' in changed).toBe(false);
    expect(Object.keys(changed)).toEqual(Object.keys(qso()));
    expect(cellEditText('freq', q)).toBe('7.045.000');
    expect(cellEditText('name', q)).toBe('');
  });
});

describe('a cell of the log tables', () => {
  it('shows a long text, or one its column cuts, whole in the tooltip', () => {
    expect([cellTip('12345678901234', false), cellTip('123456789012345', false)]).toEqual([null, '123456789012345']);
    expect([cellTip('59 MA', true), cellTip('', true)]).toEqual(['59 MA', null]);
  });
});

describe('the quick edit', () => {
  it.each<[QuickMode, string, object | null]>([
    ['note', '  ', { note: undefined }],
    ['note', ' call me ', { note: 'call me' }],
    ['name', '  MARIO   ROSSI ', { name: 'MARIO ROSSI' }],
    ['name', '', { name: undefined }],
    ['call', 'k1', null],
    ['call', '14080', null],
    ['call', 'k1abc/p!', { call: 'K1ABC/P' }],
    ['call', 'abcdefghijklmnop', { call: 'ABCDEFGHIJKL' }],
  ])('%s %j saves %j', (mode, text, out) => expect(quickEditChanges(mode, text)).toEqual(out));
});

describe('the QSO table', () => {
  const log = Array.from({ length: 1000 }, (_, i) => qso({ serialSent: i + 1 }));

  it.each([
    [PAGE_ROWS, 300, true],
    [2 * PAGE_ROWS, 600, true],
    [3 * PAGE_ROWS, 900, true],
    [4 * PAGE_ROWS, 1000, false],
  ])('a limit of %j shows %j rows, newest first (more below: %j)', (limit, rows, more) => {
    const s = shownRows(log, null, limit);
    expect(s.rows).toHaveLength(rows);
    expect(s.more).toBe(more);
    expect(s.rows[0].serialSent).toBe(1000);
    expect(s.rows[rows - 1].serialSent).toBe(1001 - rows);
  });

  it.each([
    // scrollTop, view height, count → the rows drawn (20 px rows under a 20 px header, 6 more each side)
    [0, 400, 1000, [0, 26]],
    [2020, 400, 1000, [94, 127]],
    [19_600, 400, 1000, [973, 1000]],
    [0, 400, 5, [0, 5]],
    [50_000, 400, 300, [300, 300]],
  ])('scrolled to %j in %j px of %j rows, it draws rows %j', (top, height, count, range) => {
    expect(visibleRange(top, height, 20, 20, count)).toEqual(range);
  });

  it('grows when fewer than 400 px remain below the view', () => {
    expect(nearEnd(5201, 400, 6000)).toBe(true);
    expect(nearEnd(5200, 400, 6000)).toBe(false);
  });

  it('a search shows its result in its own order', () => {
    const s = shownRows(log, findQsos(log, 'K1A'), 300);
    expect([s.rows.length, s.more]).toEqual([300, true]);
  });

  it('columns: the call stands between UTC and band; cells', () => {
    expect(tableColumns(['num', 'date', 'utc', 'band', 'freq'])).toEqual(['num', 'date', 'utc', 'call', 'band', 'freq']);
    expect(tableColumns(['num', 'op'])).toEqual(['num', 'call', 'op']);
    expect(tableColumns([])).toEqual(['call']);
    const q = qso({ ts: Date.UTC(2026, 9, 17, 9, 5, 3), freqHz: 0, serialSent: 42 });
    expect(['num', 'date', 'utc', 'freq', 'name', 'op'].map((c) => cellText(c as never, q))).toEqual(['42', '2026-10-17', '09:05', '—', '', '']);
  });

  it('counter and recent heading in both languages', () => {
    expect([qsoCount(0, en), qsoCount(1, en), qsoCount(3, en), qsoCount(3, it_), qsoCount(0, it_)]).toEqual([
      'not in the log',
      '1 QSO',
      '3 QSOs',
      '3 QSO',
      'non è nel log',
    ]);
    expect(recentHeading('DL', 0, en)).toEqual({ text: 'Last QSOs: type the call in the QSO form', found: false });
    expect(recentHeading('DL1ABC', 0, en).text).toBe('DL1ABC: not in the log');
    expect(recentHeading('DL1ABC', 3, en)).toEqual({ text: 'Last QSOs with DL1ABC (3)', found: true });
    expect(recentHeading('DL1ABC', 9, en).text).toBe('Last QSOs with DL1ABC (4 of 9)');
    expect(recentHeading('DL1ABC', 9, it_).text).toBe('Ultimi QSO con DL1ABC (4 di 9)');
  });

  it('dates of a log in the catalogue', () => {
    const day = Date.UTC(2026, 0, 5, 1);
    expect(logDates(null, null, en)).toBe('empty');
    expect(logDates(null, null, it_)).toBe('vuoto');
    expect(logDates(day, day + 3_600_000, en)).toBe('2026-01-05');
    expect(logDates(day, day + 86_400_000, en)).toBe('2026-01-05 – 2026-01-06');
    expect(spanOf([qso({ ts: 5 }), qso({ ts: 2 }), qso({ ts: 9 })])).toEqual({ count: 3, firstTs: 2, lastTs: 9 });
    expect(spanOf([])).toEqual({ count: 0, firstTs: null, lastTs: null });
  });
});

describe('worked-before tiles', () => {
  const counts: Record<string, Map<string, number>> = {
    K1ABC: new Map([
      ['20m', 2],
      ['40m', 1],
    ]),
    W1AW: new Map([['6m', 1]]),
    I2XYZ: new Map([['—', 2]]),
  };
  const bandsOf = (c: string) => counts[c] ?? new Map();

  it.each([
    ['k1abc', '20m', { active: true, dupe: true, isNew: false }],
    ['K1ABC', '15m', { active: true, dupe: false, isNew: false }],
    ['DL1XYZ', '20m', { active: true, dupe: false, isNew: true }],
    ['K1', '20m', { active: false, dupe: false, isNew: false }],
    ['W1AW', '6m', { active: true, dupe: true, isNew: false }],
    ['I2XYZ', '—', { active: true, dupe: false, isNew: false }],
  ])('%s on %s', (call, band, marks) => expect(tilesOf(call, band, bandsOf)).toMatchObject(marks));
});
