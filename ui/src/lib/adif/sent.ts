// What was sent as exchange in a QSO, as the files and messages for other programs carry it. With
// an empty exchange the log's QSO number went out in its place (padded to three digits, as the
// macros send it), so that number is the exchange sent; a QSO without either sent none.

import type { Qso } from '../log/records';

export function sentExchange(q: Pick<Qso, 'exchSent' | 'serialSent'>): string {
  if (q.exchSent !== '') return q.exchSent;
  return Number.isInteger(q.serialSent) && q.serialSent > 0 ? String(q.serialSent).padStart(3, '0') : '';
}
