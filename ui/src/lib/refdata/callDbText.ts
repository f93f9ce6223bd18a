// Texts of the call-database row.

import type { CallDbStatus } from '../ipc/types';

/** The newest of the lists' dates (YYYY-MM-DD), or "" when none was downloaded. */
export function newestCallDbDate(s: CallDbStatus): string {
  const dates = [s.lotw?.date, s.clublog?.date, s.patt?.date].filter((d): d is string => typeof d === 'string' && d !== '');
  return dates.sort().at(-1) ?? '';
}
