// The open log in memory with its indexes: the QSO list in file order, the QSOs of each call, the
// calls of each band (built when first asked for) and the next serial number. Edits arrive as log
// operations and change the list the way the back end changes its file, so every window and the
// file hold the same QSOs in the same order.
//
// An edit never changes a list or set that a question has handed out: it puts a new one in its
// place. A view that keeps what it was given (a Svelte `$derived` compares by identity) then sees
// the change.

import type { LogOp, Qso } from './records';

export interface FindResult {
  qsos: Qso[];
  total: number;
}

/** The highest `serialSent` plus 1, counting from 0: an empty log gives 1. */
export function nextSerialOf(qsos: readonly Qso[]): number {
  let high = 0;
  for (const q of qsos) if (q.serialSent > high) high = q.serialSent;
  return high + 1;
}

const callKey = (call: unknown) => String(call ?? '').trim().toUpperCase();

export const FIND_LIMIT = 5000;

function addTo(byCall: Map<string, Qso[]>, q: Qso): void {
  const key = callKey(q.call);
  const list = byCall.get(key);
  if (list) list.push(q);
  else byCall.set(key, [q]);
}

/** Every QSO whose call contains the text, newest `ts` first (the later in the file first on a tie). */
export function findQsos(qsos: readonly Qso[], text: string, limit = FIND_LIMIT): FindResult {
  const needle = callKey(text);
  if (needle === '') return { qsos: [], total: 0 };
  const hits: Qso[] = [];
  for (let i = qsos.length - 1; i >= 0; i--) if (qsos[i].call.toUpperCase().includes(needle)) hits.push(qsos[i]);
  hits.sort((a, b) => b.ts - a.ts);
  return { qsos: hits.length > limit ? hits.slice(0, limit) : hits, total: hits.length };
}

export class LogIndex {
  qsos: readonly Qso[] = [];
  nextSerial = 1;
  #byCall = new Map<string, Qso[]>();
  #bandCalls = new Map<string, Set<string>>();

  /** Takes a whole list. */
  setAll(qsos: readonly Qso[]): void {
    this.qsos = qsos;
    this.nextSerial = nextSerialOf(qsos);
    this.#byCall = new Map();
    for (const q of qsos) addTo(this.#byCall, q);
    this.#bandCalls = new Map();
  }

  /**
   * `setAll` in slices of the page's time: the indexes of the new list are built aside while the
   * old ones keep answering, then taken at once. `due` says when to `pause`.
   */
  async setAllInSlices(qsos: readonly Qso[], slicer: { due(): boolean; pause(): Promise<void> }): Promise<void> {
    const byCall = new Map<string, Qso[]>();
    let high = 0;
    for (const q of qsos) {
      addTo(byCall, q);
      if (q.serialSent > high) high = q.serialSent;
      if (slicer.due()) await slicer.pause();
    }
    this.qsos = qsos;
    this.nextSerial = high + 1;
    this.#byCall = byCall;
    this.#bandCalls = new Map();
  }

  /** Applies one operation as the back end does; answers whether anything changed. */
  apply(op: LogOp): boolean {
    switch (op.op) {
      case 'add':
        return this.#add(op.qso);
      case 'remove':
        return this.#remove(op.id);
      case 'update':
        return this.#update(op.qso);
      case 'clear':
        this.qsos = [];
        this.nextSerial = 1;
        this.#byCall = new Map();
        this.#bandCalls = new Map();
        return true;
    }
  }

  /** The position of the last QSO with this id (the one the back end's update replaces), or -1. */
  lastIndexOf(id: string): number {
    for (let i = this.qsos.length - 1; i >= 0; i--) if (this.qsos[i].id === id) return i;
    return -1;
  }

  /** An edit's add to the indexes: new lists and sets in place of the changed ones. */
  #indexEdit(q: Qso): void {
    const key = callKey(q.call);
    this.#byCall.set(key, [...(this.#byCall.get(key) ?? []), q]);
    const set = this.#bandCalls.get(q.band);
    if (set && !set.has(key)) this.#bandCalls.set(q.band, new Set(set).add(key));
  }

  #unindex(q: Qso): void {
    const key = callKey(q.call);
    const list = this.#byCall.get(key);
    if (!list) return;
    const rest = list.filter((x) => x !== q);
    if (rest.length === 0) this.#byCall.delete(key);
    else this.#byCall.set(key, rest);
  }

  #add(qso: Qso): boolean {
    if (this.lastIndexOf(qso.id) >= 0) return false;
    this.qsos = [...this.qsos, qso];
    this.#indexEdit(qso);
    if (qso.serialSent + 1 >= this.nextSerial) this.nextSerial = qso.serialSent + 1;
    return true;
  }

  #remove(id: string): boolean {
    const gone = this.qsos.filter((q) => q.id === id);
    if (gone.length === 0) return false;
    this.qsos = this.qsos.filter((q) => q.id !== id);
    for (const q of gone) {
      this.#unindex(q);
      this.#bandCalls.delete(q.band);
    }
    this.nextSerial = nextSerialOf(this.qsos);
    return true;
  }

  #update(qso: Qso): boolean {
    const at = this.lastIndexOf(qso.id);
    if (at < 0) return false;
    const old = this.qsos[at];
    const next = [...this.qsos];
    next[at] = qso;
    this.qsos = next;
    this.#unindex(old);
    this.#bandCalls.delete(old.band);
    this.#indexEdit(qso);
    this.#byCall.get(callKey(qso.call))!.sort((a, b) => a.ts - b.ts);
    return true;
  }

  // ---- questions ----

  /** The QSOs of a call in log order (after an update of one of them, in time order). */
  qsosOf(call: string): readonly Qso[] {
    return this.#byCall.get(callKey(call)) ?? [];
  }

  hasCall(call: string): boolean {
    return this.#byCall.has(callKey(call));
  }

  /** Whether the call has a QSO on exactly this band; never for no call, no band or "—". */
  isDupe(call: string, band: string): boolean {
    if (!call || !band || band === '—') return false;
    return this.qsosOf(call).some((q) => q.band === band);
  }

  /** Band → number of QSOs of the call there. */
  bandsOf(call: string): Map<string, number> {
    const out = new Map<string, number>();
    for (const q of this.qsosOf(call)) out.set(q.band, (out.get(q.band) ?? 0) + 1);
    return out;
  }

  /** The upper-case calls with a QSO on the band. */
  callsOn(band: string): ReadonlySet<string> {
    let set = this.#bandCalls.get(band);
    if (!set) {
      set = new Set();
      for (const q of this.qsos) if (q.band === band) set.add(callKey(q.call));
      this.#bandCalls.set(band, set);
    }
    return set;
  }

  find(text: string, limit = FIND_LIMIT): FindResult {
    return findQsos(this.qsos, text, limit);
  }
}
