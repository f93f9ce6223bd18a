// What a key press in the main window means for transmitting: a macro to fire, an abort, a stop of
// AUTO CQ, or nothing.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  /** True for the presses a held key repeats. */
  repeat?: boolean;
  defaultPrevented?: boolean;
}

export interface KeyState {
  onAir: boolean;
  autoCqRunning: boolean;
  ctrlFkeys: boolean;
}

export type KeyAction =
  | { kind: 'fire'; key: string; consume: true }
  | { kind: 'abort'; consume: true }
  | { kind: 'stopAutoCq'; consume: false }
  | { kind: 'held'; consume: true }
  | null;

const FKEY = /^F([1-9]|1[0-2])$/;

export function keyAction(e: KeyLike, s: KeyState): KeyAction {
  if (e.key === 'Escape') {
    if (s.autoCqRunning && !s.onAir) return { kind: 'stopAutoCq', consume: false };
    // An element that took the Escape itself (the ad-hoc input) has already aborted.
    if (s.onAir && !e.defaultPrevented) return { kind: 'abort', consume: true };
    return null;
  }
  if (!FKEY.test(e.key) || e.altKey || e.shiftKey || e.metaKey) return null;
  const key = e.ctrlKey ? (s.ctrlFkeys ? `C${e.key}` : null) : e.key;
  if (key === null) return null;
  // One press, one macro: a held key's repeats fire nothing, yet stay ours (a held F5 must not
  // reload the page).
  return e.repeat ? { kind: 'held', consume: true } : { kind: 'fire', key, consume: true };
}

/** The macro of an "fkey" event from the back end, or null (the Ctrl row while it is off). */
export function fkeyEventMacro(key: string, ctrl: boolean, ctrlFkeys: boolean): string | null {
  if (!FKEY.test(key)) return null;
  if (ctrl) return ctrlFkeys ? `C${key}` : null;
  return key;
}

/** The digits of a SERIAL entry, or null when it has none. */
export function serialDigits(text: string): string | null {
  const d = text.replace(/\D/g, '');
  return d === '' ? null : d;
}
