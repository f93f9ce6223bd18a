// The real country file of Debian's hamradio-files (a package of the project's setup; the page
// carries the same file), read by the parser and checked against the same release's CSV form, an
// independent writing of the same data.
import { describe, expect, it } from 'vitest';
import { CountryFileParser } from './countryFileParser';

// Read with Node's file module (the tests run under Node; the page's type set has no Node types).
const fs: { readFileSync(path: string, encoding: 'utf8'): string } = await import('node:fs' as string);
const ctyText = fs.readFileSync('/usr/share/hamradio-files/cty.dat', 'utf8');
const ctyCsv = fs.readFileSync('/usr/share/hamradio-files/cty.csv', 'utf8');

const db = CountryFileParser.parse(ctyText);

describe('the real cty.dat', () => {
  it('holds every entity of the file', () => {
    expect(db.size).toBe((ctyText.match(/;/g) ?? []).length);
    expect(db.size).toBe(346);
    expect(db.entities.filter((e) => e.wae).map((e) => e.prefix)).toContain('IT9');
    expect(db.entities.every((e) => Number.isInteger(e.cq) && e.itu !== null && /^[A-Z]{2}$/.test(e.cont))).toBe(true);
  });

  const calls: [string, string, number, number, string][] = [
    ['W1AW', 'United States of America', 5, 8, 'NA'],
    ['K6XX', 'United States of America', 3, 6, 'NA'],
    ['N0AX', 'United States of America', 4, 7, 'NA'],
    ['W1AW/4', 'United States of America', 5, 8, 'NA'],
    ['W1AW/90', 'United States of America', 5, 8, 'NA'],
    ['VE3EJ', 'Canada', 4, 4, 'NA'],
    ['VE7CC', 'Canada', 3, 2, 'NA'],
    ['VY2ZM', 'Canada', 5, 9, 'NA'],
    ['KL7RA', 'Alaska', 1, 1, 'NA'],
    ['KH6LC', 'Hawaii', 31, 61, 'OC'],
    ['DL1ABC', 'Fed. Rep. of Germany', 14, 28, 'EU'],
    ['DL1ABC/P', 'Fed. Rep. of Germany', 14, 28, 'EU'],
    ['G4BUO', 'England', 14, 27, 'EU'],
    ['I2XYZ', 'Italy', 15, 28, 'EU'],
    ['IT9ABC', 'Sicily', 15, 28, 'EU'],
    ['JA1ZLO', 'Japan', 25, 45, 'AS'],
    ['VK2GR', 'Australia', 30, 59, 'OC'],
    ['ZS6EZ', 'South Africa', 38, 57, 'AF'],
    ['PY2XB', 'Brazil', 11, 15, 'SA'],
    ['RA3AUU', 'European Russia', 16, 29, 'EU'],
    ['UA9AB', 'Asiatic Russia', 17, 30, 'AS'],
    ['EA8RM', 'Canary Islands', 33, 36, 'AF'],
    ['CN2AA', 'Morocco', 33, 37, 'AF'],
    ['9A1A', 'Croatia', 15, 28, 'EU'],
    ['F/DL1ABC', 'France', 14, 27, 'EU'],
    ['EA6/DL1ABC', 'Balearic Islands', 14, 37, 'EU'],
  ];
  it.each(calls)('%s is %s, CQ %i, ITU %i, %s', (call, name, cq, itu, cont) => {
    const m = db.lookup(call);
    expect(m && { name: m.entity.name, cq: m.cq, itu: m.itu, cont: m.cont }).toEqual({ name, cq, itu, cont });
  });

  it.each(['W1AW/MM', 'DL1ABC/AM'])('%s has no country', (call) => expect(db.lookup(call)).toBeNull());
});

// The CSV form (entities known by their primary prefix: the CSV writes "," in names as "&"): primary prefix, name, DXCC, continent, CQ, ITU, lat, lon, offset, aliases (blank-separated); ";" ends a record.
describe('the same release as CSV', () => {
  interface Expected {
    name: string;
    cq: number;
    itu: number;
    cont: string;
    entityPrefix: string;
    ownCq: boolean;
  }
  const exact = new Map<string, Expected>();
  const prefixes = new Map<string, Expected>();
  for (const line of ctyCsv.split(/\r?\n/)) {
    const f = line.replace(/;\s*$/, '').split(',');
    if (f.length < 10) continue;
    const [primary, name, , cont, cq, itu] = f;
    for (const token of f.slice(9).join(',').split(/\s+/).filter(Boolean)) {
      const cqOver = /\((\d+)\)/.exec(token)?.[1];
      const ituOver = /\[(\d+)\]/.exec(token)?.[1];
      const contOver = /\{([A-Z]{2})\}/.exec(token)?.[1];
      const key = token.replace(/^=/, '').replace(/\(\d+\)|\[\d+\]|\{[A-Z]{2}\}|<[^>]*>|~[^~]*~/g, '');
      const e = {
        name,
        cq: Number(cqOver ?? cq),
        itu: Number(ituOver ?? itu),
        cont: contOver ?? cont,
        entityPrefix: primary.replace(/^\*/, ''),
        ownCq: cqOver !== undefined,
      };
      (token.startsWith('=') ? exact : prefixes).set(key, e);
    }
  }

  it('gives every exact call of the CSV its entity and zones', () => {
    // About 300 Russian calls are exact calls in the CSV but prefixes in the .dat of this release.
    const inDat = new Set([...ctyText.matchAll(/=([A-Z0-9/]+)/g)].map((m) => m[1]));
    const both = [...exact].filter(([call]) => inDat.has(call));
    expect(both.length).toBeGreaterThan(18_000);
    const wrong = both.filter(([call, e]) => {
      const m = db.lookup(call);
      return !m || m.entity.prefix !== e.entityPrefix || m.cq !== e.cq || m.itu !== e.itu || m.cont !== e.cont;
    });
    expect(wrong.slice(0, 5)).toEqual([]);
  });

  it('gives every prefix of the CSV its entity and zones', () => {
    const dropped = new Set(['P', 'M', 'QRP', 'QRPP', 'A', 'B', 'LH', 'J', 'R', 'T', 'MM', 'AM']);
    const checked = [...prefixes].filter(([key]) => !dropped.has(key) && !exact.has(key));
    expect(checked.length).toBeGreaterThan(1000);
    const wrong = checked.filter(([key, e]) => {
      const m = db.lookup(key);
      // The call-area rule gives K and VE prefixes with a digit the zone of that digit.
      const areaRule = (e.entityPrefix === 'K' || e.entityPrefix === 'VE') && !e.ownCq && /[0-9]/.test(key);
      return !m || m.entity.prefix !== e.entityPrefix || (!areaRule && m.cq !== e.cq) || m.itu !== e.itu || m.cont !== e.cont;
    });
    expect(wrong.slice(0, 5)).toEqual([]);
  });
});
