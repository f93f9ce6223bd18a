// Rebuilding the 24 slots from what was stored or loaded: every default key once, in slot order.

import { DEFAULT_MACROS, LABEL_MAX, serialToExch, type MacroSlot } from './defaults';

type Entry = Record<string, unknown>;

const entriesOf = (list: unknown[]): Entry[] =>
  list.filter((e): e is Entry => !!e && typeof e === 'object' && !Array.isArray(e));

const firstWithKey = (entries: Entry[], key: string) => entries.find((e) => e.key === key);

/**
 * The slots from the stored list: a stored label or text replaces the default unless missing or
 * null; labels are kept as stored. A stored value that is not a list is refused.
 */
export function slotsFromStored(stored: unknown): MacroSlot[] {
  if (!Array.isArray(stored)) throw new Error('stored macros are not a list');
  const entries = entriesOf(stored);
  return DEFAULT_MACROS.map((d) => {
    const e = firstWithKey(entries, d.key);
    const label = e && e.label != null ? String(e.label) : d.label;
    const text = e && e.text != null ? String(e.text) : d.text;
    return { key: d.key, label, text: serialToExch(text) };
  });
}

/** True when the list holds at least one slot with a text key. */
export const hasSlots = (list: unknown[]) => entriesOf(list).some((e) => typeof e.key === 'string');

/** The slots from a macro-set file's list: a missing label or text is empty, keys not in it keep their default. */
export function slotsFromSetFile(list: unknown[]): MacroSlot[] {
  const entries = entriesOf(list);
  return DEFAULT_MACROS.map((d) => {
    const e = firstWithKey(entries, d.key);
    if (!e) return { ...d };
    const label = e.label == null ? '' : String(e.label).slice(0, LABEL_MAX);
    const text = e.text == null ? '' : serialToExch(String(e.text));
    return { key: d.key, label, text };
  });
}
