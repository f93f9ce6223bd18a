// The log window's columns: lists of column ids always in canonical order, one list per column set.

import {
  LOG_COLUMNS,
  LOG_COLUMN_SETS,
  type LogColumn,
  type LogColumnSet,
  type LogColumnSets,
} from './defaults';

const CANONICAL: readonly LogColumn[] = LOG_COLUMNS.map((c) => c.id);

/** The known ids, in canonical order, that the list holds (anything else is dropped). */
export function canonicalColumns(list: readonly unknown[]): LogColumn[] {
  return CANONICAL.filter((id) => list.includes(id));
}

export const isColumnSet = (v: unknown): v is LogColumnSet => LOG_COLUMN_SETS.some((s) => s.id === v);

export function defaultColumnsOf(set: LogColumnSet): LogColumn[] {
  return [...LOG_COLUMN_SETS.find((s) => s.id === set)!.columns];
}

/** The list with `id` removed when it is shown, added in its canonical place otherwise. */
export function toggledColumns(list: readonly LogColumn[], id: LogColumn): LogColumn[] {
  return list.includes(id) ? list.filter((c) => c !== id) : canonicalColumns([...list, id]);
}

/**
 * Reads the three stored column keys. An object of older versions had only `logCols`: that list
 * becomes the "contest" set when it is exactly the contest set's columns, else the "general" set.
 */
export function readColumnKeys(
  logCols: unknown,
  logColSet: unknown,
  logColSets: unknown,
): { logCols: LogColumn[]; logColSet: LogColumnSet; logColSets: LogColumnSets } {
  const cols = Array.isArray(logCols) ? canonicalColumns(logCols) : null;
  const sets = {} as LogColumnSets;
  const stored = logColSets && typeof logColSets === 'object' ? (logColSets as Record<string, unknown>) : {};
  for (const s of LOG_COLUMN_SETS) {
    const list = stored[s.id];
    sets[s.id] = Array.isArray(list) ? canonicalColumns(list) : [...s.columns];
  }
  let current: LogColumnSet = isColumnSet(logColSet) ? logColSet : 'general';
  if ((logColSet === undefined || logColSet === '') && cols) {
    const contest = defaultColumnsOf('contest');
    current = cols.length === contest.length && cols.every((c) => contest.includes(c)) ? 'contest' : 'general';
    sets[current] = [...cols];
  }
  return { logCols: [...sets[current]], logColSet: current, logColSets: sets };
}
