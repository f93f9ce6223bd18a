// The log window's own state, shared by its parts and never stored (apart from the auto-follow
// switch of FIND): the FIND text, the entry being worked, how many rows the table renders, the
// cell being edited, the name editor, the open panels and the armed buttons.

import type { Said } from '../../lib/stores/said';
import type { EntryPayload } from '../../lib/ipc/windowEvents';
import { PAGE_ROWS, findText, searchMode } from '../../lib/log/logTable';
import type { FindResult } from '../../lib/log/logIndex';
import { logStore } from '../../lib/stores/log.svelte';
import type { EditableColumn } from '../../lib/log/editRules';

export const FIND_AUTO_KEY = 'zuv-rtty.logFindAuto';
export const CLEAR_ARM_MS = 3000;

function readAuto(): boolean {
  try {
    return localStorage.getItem(FIND_AUTO_KEY) !== '0';
  } catch {
    return true;
  }
}

export interface CellEdit {
  id: string;
  column: EditableColumn;
  table: 'main' | 'recent';
  text: string;
}

export class LogView {
  find = $state('');
  autoFollow = $state(readAuto());
  entry = $state<EntryPayload>({ call: '', band: '' });
  limit = $state(PAGE_ROWS);
  editing = $state<CellEdit | null>(null);
  nameEditor = $state<{ kind: 'new' | 'rename'; text: string } | null>(null);
  columnsOpen = $state(false);
  logsOpen = $state(false);
  deleteArmed = $state<string | null>(null);
  clearArmed = $state(false);
  status = $state<Said | null>(null);
  /** Widths of the QSO table's header cells, which the recent box takes over. */
  colWidths = $state.raw<number[]>([]);
  /** The FIND result while the table searches (auto-follow off, a text typed), else null. */
  search: FindResult | null = $derived(searchMode(this.autoFollow, this.find) ? logStore.find(this.find) : null);

  #clearTimer: ReturnType<typeof setTimeout> | null = null;

  setFind(typed: string): void {
    const next = findText(typed);
    if (next !== this.find) this.limit = PAGE_ROWS;
    this.find = next;
  }

  /** A "zuv:entry" payload: kept for the tiles; FIND follows it while auto-follow is on. */
  takeEntry(entry: EntryPayload): void {
    this.entry = entry;
    if (this.autoFollow) this.setFind(entry.call.length >= 3 ? entry.call : '');
  }

  setAutoFollow(on: boolean): void {
    this.autoFollow = on;
    try {
      localStorage.setItem(FIND_AUTO_KEY, on ? '1' : '0');
    } catch {
      // The switch then starts on again at the next start.
    }
    if (on) this.takeEntry(this.entry);
  }

  /** Clear: the first click arms for 3 s, a click while armed answers true (clear now). */
  clearClick(): boolean {
    if (this.#clearTimer) clearTimeout(this.#clearTimer);
    this.#clearTimer = null;
    if (this.clearArmed) {
      this.clearArmed = false;
      return true;
    }
    this.clearArmed = true;
    this.#clearTimer = setTimeout(() => {
      this.#clearTimer = null;
      this.clearArmed = false;
    }, CLEAR_ARM_MS);
    return false;
  }

  /** Delete of a log: the first click arms that row, a second click on it answers true. */
  deleteClick(id: string): boolean {
    if (this.deleteArmed === id) {
      this.deleteArmed = null;
      return true;
    }
    this.deleteArmed = id;
    return false;
  }

  setColWidths(widths: number[]): void {
    const old = this.colWidths;
    if (old.length === widths.length && widths.every((w, i) => Math.abs(w - old[i]) <= 0.5)) return;
    this.colWidths = widths;
  }
}
