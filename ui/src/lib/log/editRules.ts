// How a corrected value becomes a change of a logged QSO: the log window's cells and the quick
// edit of the main window. Null means the text gives no valid value and nothing changes.

import { bandOf, formatFreq, parseFreq } from '../freq/rigFrequencyModel';
import { isLoggableCall } from './entryRules';
import type { Qso, QsoChanges } from './records';

/** The columns of the log window whose cells can be edited. */
export type EditableColumn = 'call' | 'freq' | 'rstSent' | 'exchSent' | 'rstRcvd' | 'exchRcvd' | 'name' | 'qth' | 'grid' | 'note';

export const EDITABLE_COLUMNS: readonly EditableColumn[] = ['call', 'freq', 'rstSent', 'exchSent', 'rstRcvd', 'exchRcvd', 'name', 'qth', 'grid', 'note'];

export const isEditableColumn = (c: string): c is EditableColumn => (EDITABLE_COLUMNS as readonly string[]).includes(c);

/** Upper case with everything but A-Z, 0-9 and "/" removed. */
export const callChars = (text: string): string => text.toUpperCase().replace(/[^A-Z0-9/]/g, '');

/** The text the cell editor starts with. */
export function cellEditText(column: EditableColumn, q: Qso): string {
  if (column === 'freq') return formatFreq(q.freqHz);
  return q[column] ?? '';
}

/** The change a committed cell editor makes, or null for none. */
export function cellChanges(column: EditableColumn, text: string): QsoChanges | null {
  const t = text.trim();
  const upperOrAbsent = (v: string) => (v === '' ? undefined : v);
  switch (column) {
    case 'call': {
      const call = callChars(t);
      return isLoggableCall(call) ? { call } : null;
    }
    case 'freq': {
      const hz = parseFreq(t);
      return hz === null ? null : { freqHz: hz, band: bandOf(hz) };
    }
    case 'rstSent':
    case 'rstRcvd':
    case 'exchSent':
    case 'exchRcvd':
      return { [column]: t.toUpperCase() };
    case 'name':
    case 'qth':
      return { [column]: upperOrAbsent(t.toUpperCase()) };
    case 'grid':
      return { grid: upperOrAbsent(t.toUpperCase().replace(/\s+/g, '')) };
    case 'note':
      return { note: upperOrAbsent(t) };
  }
}

export type QuickMode = 'note' | 'name' | 'call';

/** The change the quick edit saves, or null when the call is too short to save. */
export function quickEditChanges(mode: QuickMode, text: string): QsoChanges | null {
  if (mode === 'note') return { note: text.trim() || undefined };
  if (mode === 'name') return { name: text.trim().replace(/\s+/g, ' ') || undefined };
  const call = callChars(text).slice(0, 12);
  return isLoggableCall(call) ? { call } : null;
}
