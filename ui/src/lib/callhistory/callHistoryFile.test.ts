import { describe, expect, it } from 'vitest';
import { CallHistoryFile, callKeys, normaliseFileName } from './callHistoryFile';

const crlf = (...lines: string[]) => lines.join('\r\n') + '\r\n';

describe('CallHistoryFile', () => {
  it('reads the carried layout: comments, a column line, rows with trailing empty fields left out', () => {
    const f = new CallHistoryFile(
      crlf('# ====', '# Contest: CQWWRTTY', '!!Order!!,Call,Name,State,UserText,', 'K1ABC,JOHN,CT,', 'DL1ABC,KARL,,DOK K01,', 'CN2AA,AZIZ,'),
    );
    expect(f.allCols).toEqual(['Call', 'Name', 'State', 'UserText']);
    expect(f.columns).toEqual(['Name', 'State', 'UserText']);
    expect(f.count).toBe(3);
    expect(f.get('k1abc', 'state')).toBe('CT');
    expect(f.get('DL1ABC', 'State')).toBeUndefined();
    expect(f.get('DL1ABC', 'UserText')).toBe('DOK K01');
    expect(f.get('CN2AA', 'State')).toBeUndefined();
    expect(f.hasColumn('STATE')).toBe('State');
    expect(f.hasColumn('Call')).toBeUndefined();
    expect(f.has('cn2aa')).toBe(true);
  });

  it('reads a file without a column line as Call and Exch1', () => {
    const f = new CallHistoryFile('\uFEFFJA1ZLO,25\nW1AW');
    expect(f.allCols).toEqual(['Call', 'Exch1']);
    expect(f.get('JA1ZLO', 'Exch1')).toBe('25');
    expect(f.has('W1AW')).toBe(true);
  });

  it('finds the marker in any case, drops a trailing empty column, names other empty columns "?"', () => {
    const f = new CallHistoryFile('!!order!!,Call,,Exch1,,\nI2XYZ,x,MI,\n');
    expect(f.allCols).toEqual(['Call', '?', 'Exch1']);
    expect(f.get('I2XYZ', 'Exch1')).toBe('MI');
  });

  it('takes the call from its own column wherever it stands', () => {
    const f = new CallHistoryFile('!!Order!!,Name,Call,Exch1\nKARL,dl1abc,14\n');
    expect(f.get('DL1ABC', 'Name')).toBe('KARL');
    expect(f.get('DL1ABC', 'Exch1')).toBe('14');
  });

  it('ignores calls of two characters and keeps the later row of a call listed twice', () => {
    const f = new CallHistoryFile('!!Order!!,Call,Exch1\nK1,5\nW1AW,5\nW1AW,8\n');
    expect(f.count).toBe(1);
    expect(f.get('W1AW', 'Exch1')).toBe('8');
  });

  it('keeps for each row the columns in force when it was read', () => {
    const f = new CallHistoryFile(
      ['!!Order!!,Call,State,Name', 'K1ABC,CT,JOHN', '!!Order!!,Call,Name,State', 'W6XYZ,BOB,CA'].join('\n'),
    );
    expect(f.allCols).toEqual(['Call', 'Name', 'State']);
    expect(f.get('K1ABC', 'State')).toBe('CT');
    expect(f.get('K1ABC', 'Name')).toBe('JOHN');
    expect(f.get('W6XYZ', 'State')).toBe('CA');
    expect(f.get('W6XYZ', 'Name')).toBe('BOB');
  });

  it('answers a portable call from the home call when its whole form is not listed, and tries the next key for an empty value', () => {
    const f = new CallHistoryFile('!!Order!!,Call,Exch1,Name\nDL1ABC,14,KARL\nDL1ABC/P,,PORTABLE\n');
    expect(f.get('DL1ABC/P', 'Name')).toBe('PORTABLE');
    expect(f.get('DL1ABC/P', 'Exch1')).toBe('14');
    expect(f.get('EA8/DL1ABC', 'Exch1')).toBe('14');
    expect(f.has('F/DL1ABC/M')).toBe(true);
  });

  it('never fails on text that is not a call-history file', () => {
    for (const text of ['', '\n\n', ',,,', '!!Order!!', '!!Order!!,,,,', 'x'.repeat(10_000)]) {
      expect(() => new CallHistoryFile(text).get('W1AW', 'Exch1')).not.toThrow();
    }
  });
});

describe('callKeys', () => {
  it.each([
    ['w1aw', ['W1AW']],
    [' DL1ABC/P ', ['DL1ABC/P', 'DL1ABC']],
    ['EA8/DL1ABC', ['EA8/DL1ABC', 'DL1ABC', 'EA8']],
    ['VP2V/K1ABC/P', ['VP2V/K1ABC/P', 'K1ABC', 'VP2V']],
    ['K1ABC/QRP', ['K1ABC/QRP', 'K1ABC']],
    ['AB/CD/4', ['AB/CD/4']],
  ])('%s → %j', (call, keys) => expect(callKeys(call)).toEqual(keys));
});

describe('normaliseFileName', () => {
  it.each([
    ['CQWWRTTY-QB9TLM-2026-11-20.txt', 'CQWWRTTYQB9TLM20261120TXT'],
    ['cq ww rtty.csv', 'CQWWRTTYCSV'],
    ['Names_è.txt', 'NAMESTXT'],
  ])('%s → %s', (name, norm) => expect(normaliseFileName(name)).toBe(norm));
});
