// The quick edit of the latest QSOs: note, name or call of one QSO, chosen by how far back it is
// from the latest. The QSO is pinned by its id when the overlay opens or moves, so a QSO logged or
// removed meanwhile (an F-key's LOGIT, another window) cannot turn the save onto another QSO.

import { quickEditChanges, type QuickMode } from '../../../lib/log/editRules';
import type { Qso } from '../../../lib/log/records';
import type { LogStore } from '../../../lib/stores/log.svelte';

export class QuickEdit {
  mode = $state<QuickMode | null>(null);
  /** The id of the QSO being edited. */
  id = $state<string | null>(null);
  text = $state('');

  #log: Pick<LogStore, 'qsos' | 'update'>;

  constructor(log: Pick<LogStore, 'qsos' | 'update'>) {
    this.#log = log;
  }

  #position(): number {
    const qsos = this.#log.qsos;
    if (this.id === null) return -1;
    for (let i = qsos.length - 1; i >= 0; i--) if (qsos[i].id === this.id) return i;
    return -1;
  }

  /** The QSO being edited, while the overlay is open and the QSO still in the log. */
  get target(): Qso | null {
    if (this.mode === null) return null;
    const at = this.#position();
    return at < 0 ? null : this.#log.qsos[at];
  }
  get isOpen(): boolean {
    return this.target !== null;
  }
  /** How many QSOs back from the latest the target stands. */
  get back(): number {
    const at = this.#position();
    return at < 0 ? 0 : this.#log.qsos.length - 1 - at;
  }

  #load(): void {
    const q = this.target;
    if (!q) return;
    this.text = this.mode === 'note' ? (q.note ?? '') : this.mode === 'name' ? (q.name ?? '') : q.call;
  }

  /** Opens on the latest QSO; nothing with an empty log. */
  open(mode: QuickMode): boolean {
    const qsos = this.#log.qsos;
    if (qsos.length === 0) return false;
    this.mode = mode;
    this.id = qsos[qsos.length - 1].id;
    this.#load();
    return true;
  }

  close(): void {
    this.mode = null;
    this.id = null;
    this.text = '';
  }

  /** One QSO back (older, step 1) or forward (newer, step -1); a move out of the log does nothing. */
  move(step: 1 | -1): boolean {
    const at = this.#position();
    const to = at - step;
    if (at < 0 || to < 0 || to >= this.#log.qsos.length) return false;
    this.id = this.#log.qsos[to].id;
    this.#load();
    return true;
  }

  /** Ctrl+N: in note mode one QSO back, else note mode on the latest QSO. */
  ctrlN(): boolean {
    if (this.isOpen && this.mode === 'note') return this.move(1);
    return this.open('note');
  }

  /** Ctrl+Q: in the name or call mode one QSO back, else call mode on the latest QSO. */
  ctrlQ(): boolean {
    if (this.isOpen && this.mode !== 'note') return this.move(1);
    return this.open('call');
  }

  /** Tab: between the name and the call of the same QSO. */
  toggleNameCall(): boolean {
    if (!this.isOpen || this.mode === 'note') return false;
    this.mode = this.mode === 'name' ? 'call' : 'name';
    this.#load();
    return true;
  }

  setText(text: string): void {
    this.text = this.mode === 'note' ? text : text.toUpperCase();
  }

  /** Saves into the pinned QSO and closes; a call under 3 characters keeps the overlay open. */
  save(): boolean {
    const q = this.target;
    if (!q || !this.mode) {
      this.close();
      return true;
    }
    const changes = quickEditChanges(this.mode, this.text);
    if (!changes) return false;
    this.#log.update(q.id, changes);
    this.close();
    return true;
  }
}
