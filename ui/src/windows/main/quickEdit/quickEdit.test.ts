import { describe, expect, it } from 'vitest';
import { QuickEdit } from './quickEdit.svelte';
import { LogStore } from '../../../lib/stores/log.svelte';
import { qso } from '../../../lib/log/testQsos';
import type { Qso } from '../../../lib/log/records';

function setup(...calls: string[]): { log: LogStore; edit: QuickEdit; list: Qso[] } {
  const log = new LogStore({ invoke: async () => null, emit: async () => {}, listen: async () => () => {}, label: () => 'main' });
  const list = calls.map((call) => qso({ call, name: `N${call}`, note: `note ${call}` }));
  log.apply({ meta: { id: 'log-1', name: 'L', contestId: '', setupId: '', created: 0 }, qsos: list }, false);
  log.loaded = true;
  return { log, edit: new QuickEdit(log), list };
}

describe('quick edit', () => {
  it('Ctrl+Q, Tab, a name and Enter change the name of the latest QSO; Ctrl+Q twice opens the one before', () => {
    const { log, edit } = setup('AA1AA', 'BB1BB');
    edit.ctrlQ();
    expect([edit.mode, edit.text, edit.back]).toEqual(['call', 'BB1BB', 0]);
    edit.toggleNameCall();
    expect([edit.mode, edit.text]).toEqual(['name', 'NBB1BB']);
    edit.setText('  luigi   verdi ');
    expect(edit.save()).toBe(true);
    expect(log.qsos[1].name).toBe('LUIGI VERDI');
    edit.ctrlQ();
    edit.ctrlQ();
    expect([edit.text, edit.back]).toEqual(['AA1AA', 1]);
  });

  it('saves into the QSO it opened on, even when another QSO was logged or removed meanwhile', () => {
    const { log, edit, list } = setup('AA1AA', 'BB1BB', 'CC1CC');
    edit.ctrlN();
    edit.move(1);
    expect(edit.target?.call).toBe('BB1BB');
    // An F-key's LOGIT logs a new QSO, another window removes the oldest.
    log.add(qso({ call: 'DD1DD' }));
    log.remove(list[0].id);
    expect(edit.back).toBe(2);
    edit.setText('good copy');
    edit.save();
    expect(log.qsos.map((q) => [q.call, q.note])).toEqual([
      ['BB1BB', 'good copy'],
      ['CC1CC', 'note CC1CC'],
      ['DD1DD', undefined],
    ]);
  });

  it('a QSO removed while being edited closes the overlay without saving', () => {
    const { log, edit } = setup('AA1AA', 'BB1BB');
    edit.ctrlN();
    log.remove(log.qsos[1].id);
    expect(edit.isOpen).toBe(false);
    edit.save();
    expect(log.qsos.map((q) => q.note)).toEqual(['note AA1AA']);
  });

  it('an empty note removes the key; a call under 3 characters keeps the overlay open', () => {
    const { log, edit } = setup('AA1AA');
    edit.ctrlN();
    edit.setText('   ');
    edit.save();
    expect('note' in log.qsos[0]).toBe(false);
    edit.ctrlQ();
    edit.setText('k1');
    expect([edit.save(), edit.isOpen, log.qsos[0].call]).toEqual([false, true, 'AA1AA']);
    edit.setText('k1abc!');
    edit.save();
    expect(log.qsos[0].call).toBe('K1ABC');
  });

  it('moves stay inside the log; Ctrl+N and Ctrl+Q switch modes at the latest QSO', () => {
    const { edit } = setup('AA1AA', 'BB1BB');
    expect(edit.ctrlN()).toBe(true);
    expect(edit.move(-1)).toBe(false);
    expect(edit.move(1)).toBe(true);
    expect(edit.move(1)).toBe(false);
    expect(edit.target?.call).toBe('AA1AA');
    edit.ctrlQ();
    expect([edit.mode, edit.back]).toEqual(['call', 0]);
    edit.ctrlN();
    expect([edit.mode, edit.back]).toEqual(['note', 0]);
    expect(edit.toggleNameCall()).toBe(false);
    const empty = setup();
    expect(empty.edit.ctrlN()).toBe(false);
    expect(empty.edit.isOpen).toBe(false);
  });
});
