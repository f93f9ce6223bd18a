// Typing that no field takes: after a click on the waterfall (to tune) or on a blank part of the
// main window, the letters and digits of the next call belong in the call field, not nowhere.

interface TypedKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  isComposing?: boolean;
  defaultPrevented?: boolean;
}

/** A letter or digit typed as such (Shift allowed): it may begin a call. */
export const beginsCall = (e: TypedKey): boolean =>
  /^[a-z0-9]$/i.test(e.key) && !e.ctrlKey && !e.altKey && !e.metaKey && !e.isComposing && !e.defaultPrevented;

const NOT_TEXT = new Set(['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image']);

/**
 * Whether the element with the keyboard takes typed letters itself: a text field, a list (it picks
 * an entry by its first letter), an editable area, or anything inside a dialog.
 */
export function takesTyping(el: EventTarget | null): boolean {
  if (!(el instanceof Element)) return false;
  if (el.closest('[role=dialog]')) return true;
  if (el instanceof HTMLInputElement) return !NOT_TEXT.has(el.type);
  return el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement || (el instanceof HTMLElement && el.isContentEditable);
}
