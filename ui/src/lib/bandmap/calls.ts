// The call rules that the signal-spot store and the band map share: which calls are the operator's
// own, when one copy of a call is a longer form of another, and which nearby items a new call
// refreshes or replaces.

/** Items this close (Hz) to a new call are looked at by the merge search. */
export const MERGE_WINDOW_HZ = 100;

const hasDigitAndLetter = (part: string) => /[0-9]/.test(part) && /[A-Z]/.test(part);

/** The part of a call that names the station: the longest "/"-part holding a digit and a letter. */
export function baseCall(call: string): string {
  const upper = call.toUpperCase();
  let best = '';
  for (const part of upper.split('/')) if (hasDigitAndLetter(part) && part.length > best.length) best = part;
  return best || upper;
}

/** The base calls of the operator's own calls; empty ones stand for no call. */
export const ownBaseCalls = (own: readonly string[]): ReadonlySet<string> =>
  new Set(own.filter((o) => o !== '').map(baseCall));

/** `call` is one of the calls whose base calls `ownBases` holds (worked out once for many calls). */
export function isOwnBase(call: string, ownBases: ReadonlySet<string>): boolean {
  if (call === '') return false;
  // A call's base is a part of it: a call that holds none of the own bases is none of the own calls
  // (the quick answer for the thousands of stations a busy band map looks at every step).
  const upper = call.toUpperCase();
  for (const own of ownBases) if (upper.includes(own)) return ownBases.has(baseCall(upper));
  return false;
}

/** One of the operator's own calls, also with a prefix or suffix part (/P, EA8/…). */
export const isOwnCall = (call: string, own: readonly string[]): boolean => isOwnBase(call, ownBaseCalls(own));

/** `longer` is a longer copy of `shorter` (at least 3 characters) that starts or ends with it. */
export function extendsCall(longer: string, shorter: string): boolean {
  return shorter.length >= 3 && longer.length > shorter.length && (longer.startsWith(shorter) || longer.endsWith(shorter));
}

export interface MergePlan {
  /** Index of the item that only gets refreshed (a longer copy already there), or -1. */
  refresh: number;
  /** Indexes of the shorter copies that the new call replaces. */
  remove: number[];
}

/** What a new call at `hz` does to the items within 100 Hz of it. */
export function mergeSearch<T>(items: readonly T[], call: string, hz: number, hzOf: (t: T) => number, callOf: (t: T) => string): MergePlan {
  let refresh = -1;
  const remove: number[] = [];
  items.forEach((item, i) => {
    if (Math.abs(hzOf(item) - hz) > MERGE_WINDOW_HZ) return;
    const other = callOf(item);
    if (refresh < 0 && extendsCall(other, call)) refresh = i;
    else if (extendsCall(call, other)) remove.push(i);
  });
  return { refresh, remove };
}
