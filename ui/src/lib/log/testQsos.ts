// QSO records for the tests.

import type { Qso } from './records';

let n = 0;

/** A QSO with the required fields; `over` sets any of them. */
export function qso(over: Partial<Qso> = {}): Qso {
  n++;
  return {
    id: `id-${n}`,
    ts: 1_700_000_000_000 + n * 1000,
    call: 'K1ABC',
    freqHz: 14_080_000,
    band: '20m',
    mode: 'RTTY',
    rstSent: '599',
    rstRcvd: '599',
    exchSent: '',
    exchRcvd: '',
    serialSent: n,
    ...over,
  };
}
