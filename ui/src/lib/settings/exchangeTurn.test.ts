import { describe, expect, it } from 'vitest';
import { exchangeTurn } from './exchangeTurn';

describe('what a change of the active contest does to the exchange', () => {
  // [exchange, FIX, from, to, turn]
  it.each([
    // A CQ zone becomes a serial in a serial contest, or with no contest at all.
    ['15', false, 'CQWWRTTY', 'EARTTY', { kind: 'serial', exch: '15', next: '16' }],
    ['05', false, 'CQWWRTTY', '', { kind: 'serial', exch: '05', next: '06' }],
    [' 09 ', false, 'CQWWRTTY', 'SPDXRTTY', { kind: 'serial', exch: '09', next: '10' }],
    // A running serial stops counting where everyone sends a zone.
    ['015', false, 'ARIDXRTTY', 'CQWWRTTY', { kind: 'fixed', exch: '015' }],
    ['001', false, '', 'CQWWRTTY', { kind: 'fixed', exch: '001' }],
    // Nothing changes: FIX set, not a number, an empty exchange, two serial or two zone contests.
    ['15', true, 'CQWWRTTY', 'EARTTY', null],
    ['MI', false, 'CQWWRTTY', 'ARIDXRTTY', null],
    ['15 MI', false, 'CQWWRTTY', '', null],
    ['', false, 'CQWWRTTY', 'EARTTY', null],
    ['1234567', false, 'CQWWRTTY', 'EARTTY', null],
    ['001', false, 'EARTTY', 'SPDXRTTY', null],
    ['14', false, 'CQWWRTTY', 'CQWWRTTY', null],
  ] as const)('%j (FIX %s) from %j to %j: %j', (exch, fix, from, to, turn) => {
    expect(exchangeTurn(exch, fix, from, to)).toEqual(turn);
  });
});
