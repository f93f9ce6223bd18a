// What a key press means for transmitting. In the main window: a macro to fire, an abort, a stop of
// AUTO CQ, or nothing. In the program's other windows: the F-key or Escape handed to the main
// window, which then acts on it as on a key of its own.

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
  const key = fkeyMacro(e, s.ctrlFkeys);
  if (key === null) return null;
  // One press, one macro: a held key's repeats fire nothing, yet stay ours (a held F5 must not
  // reload the page).
  return e.repeat ? { kind: 'held', consume: true } : { kind: 'fire', key, consume: true };
}

/** The macro of an F-key press: F1 to F12, CF1 to CF12 while the Ctrl row is on, else null. */
function fkeyMacro(e: KeyLike, ctrlFkeys: boolean): string | null {
  if (!FKEY.test(e.key) || e.altKey || e.shiftKey || e.metaKey) return null;
  return e.ctrlKey ? (ctrlFkeys ? `C${e.key}` : null) : e.key;
}

/** A key handed from another window to the main window: "F1" to "F12" or "Escape", and Ctrl. */
export interface ForwardedKey {
  key: string;
  ctrl: boolean;
}

/**
 * A key press in one of the program's other windows: what goes to the main window (null: nothing)
 * and whether this window keeps the key from its page. The F-keys the main window would take are
 * kept (a held F5 must not reload the band map); a held key's repeats go nowhere. Escape stays the
 * window's own too (it closes an editor there), whatever the main window makes of it.
 */
export function forwardedKey(e: KeyLike, ctrlFkeys: boolean): { send: ForwardedKey | null; consume: boolean } | null {
  if (e.key === 'Escape') return e.repeat ? null : { send: { key: 'Escape', ctrl: false }, consume: false };
  if (fkeyMacro(e, ctrlFkeys) === null) return null;
  return { send: e.repeat ? null : { key: e.key, ctrl: e.ctrlKey }, consume: true };
}

/** A key another window handed over, as the main window's own press of it; null for anything else. */
export function forwardedPress(payload: unknown): KeyLike | null {
  if (!payload || typeof payload !== 'object') return null;
  const { key, ctrl } = payload as { key?: unknown; ctrl?: unknown };
  if (typeof key !== 'string' || !(key === 'Escape' || FKEY.test(key))) return null;
  return { key, ctrlKey: ctrl === true, altKey: false, shiftKey: false, metaKey: false };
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
