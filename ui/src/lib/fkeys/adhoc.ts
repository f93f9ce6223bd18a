// The rules of the ad-hoc send overlay that need no page: the send modes, the typed-text split of
// word mode and the history of sent lines.

export type AdhocMode = 'word' | 'char' | 'line';
export const ADHOC_MODE_KEY = 'zuv-rtty.adhocMode';
const HISTORY_MAX = 20;

export const adhocModeOf = (text: string | null): AdhocMode => (text === 'char' || text === 'line' ? text : 'word');

/** Word mode: everything up to and including the last space goes out, the rest stays typed. */
export function splitWords(entry: string): { send: string; keep: string } {
  const i = entry.lastIndexOf(' ');
  return i < 0 ? { send: '', keep: entry } : { send: entry.slice(0, i + 1), keep: entry.slice(i + 1) };
}

/** The history with a sent text added: trimmed, never empty, never twice in a row, at most 20, newest first. */
export function withHistory(history: readonly string[], text: string): string[] {
  const t = text.trim();
  if (t === '' || history[0] === t) return history.slice();
  return [t, ...history].slice(0, HISTORY_MAX);
}

/** Arrow up: one step back, stopping at the oldest. */
export const historyBack = (pos: number, length: number) => (length === 0 ? -1 : Math.min(pos + 1, length - 1));
