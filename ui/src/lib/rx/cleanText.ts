// FILTER: only lines with a traffic word, a locator or a known call are shown, whole and one per line.

import { CALL_RE, LOCATOR_RE, OPERATING_WORDS } from './callWords';

export const PENDING_LINE_MAX = 200;

export type LineTest = { verdict: 'fail' } | { verdict: 'pass'; cleaned: string } | { verdict: 'ask'; cleaned: string; calls: string[] };

/** The first steps of the clean-text test; 'ask' leaves the calls to the Super Check Partial list. */
export function testLine(line: string): LineTest {
  const cleaned = line.replace(/[\r\n]+/g, ' ').trim();
  if (cleaned === '') return { verdict: 'fail' };
  const visible = cleaned.replace(/\s/g, '');
  const wordish = visible.replace(/[^A-Za-z0-9/]/g, '').length;
  if (wordish * 2 < visible.length) return { verdict: 'fail' };
  const pieces = cleaned
    .toUpperCase()
    .split(/[^A-Z0-9/]+/)
    .filter((p) => p.length >= 2);
  if (pieces.some((p) => OPERATING_WORDS.has(p) || LOCATOR_RE.test(p))) return { verdict: 'pass', cleaned };
  const calls = pieces.filter((p) => CALL_RE.test(p));
  return calls.length ? { verdict: 'ask', cleaned, calls } : { verdict: 'fail' };
}

export interface CleanTextDeps {
  append: (text: string, tx: boolean) => void;
  /** A call of the list that is in the Super Check Partial list, or null. */
  scpContainsAny: (calls: string[]) => Promise<unknown>;
}

interface Item {
  tx: boolean;
  text: string;
}

/** The pending partial line and the queue of complete lines, worked by one worker at a time. */
export class CleanTextQueue {
  pending = '';
  #queue: Item[] = [];
  #busy = false;
  #gen = 0;
  #deps: CleanTextDeps;
  /** Called whenever `pending` changes. */
  onPending: (text: string) => void = () => {};

  constructor(deps: CleanTextDeps) {
    this.#deps = deps;
  }

  #setPending(text: string): void {
    this.pending = text;
    this.onPending(text);
  }

  /** Received text: complete lines go to the queue; a partial line waits, up to 200 characters. */
  receive(text: string): Promise<void> {
    let p = this.pending + text;
    for (let i = p.search(/[\r\n]/); i >= 0; i = p.search(/[\r\n]/)) {
      this.#queue.push({ tx: false, text: p.slice(0, i) });
      p = p.slice(i).replace(/^[\r\n]+/, '');
    }
    if (p.length > PENDING_LINE_MAX) {
      this.#queue.push({ tx: false, text: p });
      p = '';
    }
    this.#setPending(p);
    return this.work();
  }

  /** Transmitted text goes out in order, after the received line that was pending. */
  transmitted(text: string): Promise<void> {
    if (this.pending) this.#queue.push({ tx: false, text: this.pending });
    this.#setPending('');
    this.#queue.push({ tx: true, text });
    return this.work();
  }

  /** The partial line, taken out (FILTER switched off shows it as it is). */
  takePending(): string {
    const p = this.pending;
    if (p) this.#setPending('');
    return p;
  }

  clear(): void {
    this.#gen++;
    this.#queue = [];
    this.#setPending('');
  }

  async work(): Promise<void> {
    if (this.#busy) return;
    this.#busy = true;
    try {
      for (let item = this.#queue.shift(); item; item = this.#queue.shift()) {
        if (item.tx) {
          this.#deps.append(item.text, true);
          continue;
        }
        const t = testLine(item.text);
        if (t.verdict === 'fail') continue;
        let pass = t.verdict === 'pass';
        if (t.verdict === 'ask') {
          const gen = this.#gen;
          try {
            pass = (await this.#deps.scpContainsAny(t.calls)) != null;
          } catch (why) {
            console.error('scpContainsAny failed', why);
            pass = false;
          }
          if (gen !== this.#gen) continue;
        }
        if (pass) this.#deps.append(`${t.cleaned}\n`, false);
      }
    } finally {
      this.#busy = false;
    }
  }
}
