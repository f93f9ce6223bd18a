import { describe, expect, it } from 'vitest';
import { CountryFileParser } from './countryFileParser';
import { us_state_cq_zone } from './usStates';
import { entityIs } from './entityNames';

// A small country file in the publisher's layout, with the cases the lookup rules care about.
const CTY = [
  'United States:            05:  08:  NA:   37.53:    91.67:     5.0:  K:',
  '    AA,K,N,W,=W1AW/4X,KG4(5)[8],=K6ABC(3)[6]{NA},',
  '    # a comment line inside the alias list',
  '    =N0CALL/P(4);',
  'Canada:                   05:  09:  NA:   44.35:    78.75:     5.0:  VE:',
  '    VA,VE,VO1(5)[9],=VE3EXACT;',
  'Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:',
  '    DA,DB,DC,DD,DF,DG,DH,DJ,DK,DL,DM,DO,DP,DQ,DR,=DL0ABC<51.0/-10.0>~-1.0~;',
  'Italy:                    15:  28:  EU:   42.82:   -12.58:    -1.0:  I:',
  '    I,IK,IZ,IW;',
  'Sicily:                   15:  28:  EU:   37.50:   -14.00:    -1.0:  *IT9:',
  '    IT9,IW9(15)(16);',
  'Broken Zone:              xx:  28:  EU:    0.00:     0.00:     0.0:  ZZ:',
  '    ZZ,DL9;',
  'No ITU:                   33:  ??:  AF:    0.00:     0.00:     0.0:  3V:',
  '    3V;',
  'Later Wins:               20:  39:  AS:    0.00:     0.00:     0.0:  4X:',
  '    4X,IZ;',
  'Too Short: 1: 2: EU;',
].join('\r\n');

const db = CountryFileParser.parse(CTY);

describe('CountryFileParser.parse', () => {
  it('reads the entities in file order and skips what it cannot read', () => {
    expect(db.entities.map((e) => e.name)).toEqual([
      'United States',
      'Canada',
      'Fed. Rep. of Germany',
      'Italy',
      'Sicily',
      'No ITU',
      'Later Wins',
    ]);
    expect(db.size).toBe(7);
    const sicily = db.entities[4];
    expect(sicily).toMatchObject({ prefix: 'IT9', wae: true, cq: 15, itu: 28, cont: 'EU' });
    expect(db.maxPrefixLen).toBe('IW9(16)'.length);
  });

  it('treats an ITU zone that is not a number as absent, never NaN', () => {
    const m = db.lookup('3V8BB')!;
    expect(m.entity.itu).toBeNull();
    expect(m.itu).toBeNull();
    expect(m.cq).toBe(33);
  });

  it('never fails on text that is not a country file', () => {
    for (const text of ['', ';;;', 'garbage\nwithout:semicolons', '\u0000:\u0000;', ':::::::;']) {
      expect(() => CountryFileParser.parse(text)).not.toThrow();
    }
    expect(CountryFileParser.parse('').lookup('W1AW')).toBeNull();
  });
});

describe('lookup', () => {
  const cases: [string, string | null, number?, number?, string?][] = [
    // call, entity, cq, itu, continent
    ['W1AW', 'United States', 5, 8, 'NA'],
    ['  w6abc ', 'United States', 3, 8, 'NA'], // call-area digit 6 → CQ 3
    ['W1AW/4', 'United States', 5, 8, 'NA'], // W4AW: digit 4 → CQ 5
    ['K6XX/1', 'United States', 5, 8, 'NA'],
    ['4/K1XX', 'United States', 5, 8, 'NA'], // the digit part may come first
    ['W7XYZ/P', 'United States', 3, 8, 'NA'],
    ['KG4AB', 'United States', 5, 8, 'NA'], // a "(n)" of its own keeps its zone over the digit rule
    ['=K6ABC', null], // "=" belongs to the file, not to calls
    ['K6ABC', 'United States', 3, 6, 'NA'], // exact call with overrides
    ['W1AW/4X', 'United States', 5, 8, 'NA'], // exact call written with "/" matches before any rule
    ['N0CALL/P', 'United States', 4, 8, 'NA'],
    ['VE3ABC', 'Canada', 4, 9, 'NA'],
    ['VE8AA', 'Canada', 1, 9, 'NA'],
    ['VE0ABC', 'Canada', 5, 9, 'NA'], // digit 0 has no entry: the entity's zone
    ['VO1AA', 'Canada', 5, 9, 'NA'],
    ['VE3EXACT/QRP', 'Canada', 5, 9, 'NA'], // exact call with only dropped parts besides it
    ['DL1ABC', 'Fed. Rep. of Germany', 14, 28, 'EU'],
    ['DL1ABC/P', 'Fed. Rep. of Germany', 14, 28, 'EU'],
    ['DL1ABC/M', 'Fed. Rep. of Germany', 14, 28, 'EU'],
    ['DL1ABC/LH', 'Fed. Rep. of Germany', 14, 28, 'EU'],
    ['DL0ABC', 'Fed. Rep. of Germany', 14, 28, 'EU'], // position and offset dropped from the token
    ['DL9XY', 'Fed. Rep. of Germany', 14, 28, 'EU'], // the entity with a CQ that is not a number is gone
    ['DL/W1AW', 'Fed. Rep. of Germany', 14, 28, 'EU'], // foreign prefix before the home call
    ['W1AW/DL', 'Fed. Rep. of Germany', 14, 28, 'EU'], // … or after it
    ['I2XYZ', 'Italy', 15, 28, 'EU'],
    ['IT9ABC', 'Sicily', 15, 28, 'EU'],
    ['IW9(16)', 'Sicily', 15, 28, 'EU'], // a second "(n)" stays part of the key
    ['IZ2ABC', 'Later Wins', 20, 39, 'AS'], // the later token with the same key wins
    ['W1AW/MM', null],
    ['DL1ABC/AM', null],
    ['W1AW/4X/MM', null],
    ['P/QRP', null],
    ['   ', null],
    ['Q1ZZZ', null],
  ];
  it.each(cases)('%s', (call, entity, cq, itu, cont) => {
    const m = db.lookup(call);
    if (entity === null) return expect(m).toBeNull();
    expect(m).not.toBeNull();
    expect({ entity: m!.entity.name, cq: m!.cq, itu: m!.itu, cont: m!.cont }).toEqual({ entity, cq, itu, cont });
  });

  it('takes a continent override and both zones from one token', () => {
    const p = CountryFileParser.parse('Somewhere: 1: 2: EU: 0: 0: 0: XX:\n  XY(7)[8]{as}<1/2>~3~,XZ;');
    expect(p.lookup('XY1A')).toMatchObject({ cq: 7, itu: 8, cont: 'AS' });
    expect(p.lookup('XZ1A')).toMatchObject({ cq: 1, itu: 2, cont: 'EU' });
  });
});

describe('us_state_cq_zone', () => {
  it.each([
    ['CA', 3],
    ['wa', 3],
    [' NY ', 5],
    ['TX', 4],
    ['MI', 4],
    ['DC', 5],
    ['FL', 5],
    ['HI', undefined],
    ['AK', undefined],
    ['', undefined],
    ['NYC', undefined],
    ['toString', undefined],
  ])('%s → %s', (state, zone) => expect(us_state_cq_zone(state)).toBe(zone));

  it('knows 49 abbreviations', () => {
    const all = 'CA AZ ID NV OR UT WA MT WY CO IA KS MN MO NE ND SD AR LA MS NM OK TX IL IN WI MI OH AL KY TN CT ME MA NH RI VT NJ NY DE MD PA DC FL GA NC SC VA WV'.split(' ');
    expect(all).toHaveLength(49);
    expect(all.filter((s) => us_state_cq_zone(s) === undefined)).toEqual([]);
  });
});

describe('entityIs', () => {
  it('knows the United States and Canada under either name', () => {
    expect(entityIs({ name: 'United States of America', prefix: 'K' }, 'United States')).toBe(true);
    expect(entityIs({ name: 'United States', prefix: 'K' }, 'United States')).toBe(true);
    expect(entityIs({ name: 'Alaska', prefix: 'KL' }, 'United States')).toBe(false);
    expect(entityIs({ name: 'Canada', prefix: 'VE' }, 'Canada')).toBe(true);
    expect(entityIs({ name: 'Italy', prefix: 'I' }, 'Italy')).toBe(true);
  });
});
