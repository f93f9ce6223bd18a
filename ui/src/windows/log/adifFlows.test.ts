import { describe, expect, it } from 'vitest';
import { bandOf } from '../../lib/freq/rigFrequencyModel';
import { adifFileText, adifRecord } from '../../lib/adif/formatter';
import { PART_CHARS } from '../../lib/adif/fileParts';
import { qso } from '../../lib/log/testQsos';
import type { Qso } from '../../lib/log/records';
import { importAdifToLog } from '../../lib/adif/importStep';
import type { LogFile } from '../../lib/log/records';
import { exportAdifFile, importAdifFile, type FlowDeps, type ImportTarget } from './adifFlows';

const text = (_it: string, en: string) => en;

function flows(answers: { open?: unknown; save?: unknown; invoke?: (cmd: string, args: Record<string, unknown>) => unknown }) {
  const statuses: (string | null)[] = [];
  // The English of each status (the page shows it in the interface language).
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = async (cmd: string, args: Record<string, unknown>) => {
    calls.push([cmd, args]);
    return answers.invoke?.(cmd, args);
  };
  const deps: FlowDeps = {
    openDialog: async (o) => {
      calls.push(['open', o as Record<string, unknown>]);
      if (answers.open instanceof Error) throw answers.open.message;
      return answers.open as string | null;
    },
    saveDialog: async (o) => {
      calls.push(['save', o as Record<string, unknown>]);
      return answers.save as string | null;
    },
    importFile: (path, name) => importAdifToLog(invoke, path, name, bandOf),
    saveText: async (path, content, part) => void (await invoke('save_file_text', { path, content, ...part })),
    status: (t) => statuses.push(t === null || typeof t === 'string' ? t : t.en),
    text,
  };
  return { deps, statuses, calls };
}

/** The log model: log_create is answered by the back end of `flows`; the log is then adopted. */
function target(): ImportTarget & { adopted: LogFile[]; settledFirst: boolean } {
  let settled = false;
  const t = {
    adopted: [] as LogFile[],
    settledFirst: false,
    meta: null as { name: string } | null,
    lastError: null as string | null,
    async settled() {
      settled = true;
    },
    async adopt(file: LogFile) {
      t.settledFirst = settled;
      t.adopted.push(file);
      t.meta = { name: file.meta.name };
    },
  };
  return t;
}

/** log_create as the back end answers it. */
const created = (args: Record<string, unknown>) => ({
  meta: { id: 'log-9', name: args.name, contestId: args.contestId, setupId: args.setupId, created: 9 },
  qsos: args.qsos,
});

const ADIF = '<EOH>\n<CALL:4>DL1A <QSO_DATE:8>20240305 <EOR>\n<CALL:1>  <QSO_DATE:8>20240305 <EOR>\n<CALL:4>K1XX <QSO_DATE:8>20241340 <EOR>\n';

describe('import flow', () => {
  it('reads the chosen file into a new log named after it', async () => {
    const f = flows({ open: '/home/op/My Contest.ADI', invoke: (cmd, args) => (cmd === 'log_create' ? created(args) : ADIF) });
    const log = target();
    await importAdifFile(f.deps, log);
    expect(f.calls[0]).toEqual(['open', { multiple: false, title: 'Import ADIF', filters: [{ name: 'ADIF', extensions: ['adi', 'adif', 'ADI', 'ADIF'] }] }]);
    expect(f.calls[1]).toEqual(['read_adif_text', { path: '/home/op/My Contest.ADI' }]);
    const [cmd, args] = f.calls[2];
    expect([cmd, args.name, args.contestId, args.setupId, (args.qsos as Qso[]).map((q) => q.call)]).toEqual(['log_create', 'My Contest', 'general', '', ['DL1A']]);
    expect(log.adopted.map((l) => [l.meta.id, l.qsos.length])).toEqual([['log-9', 1]]);
    expect(log.settledFirst).toBe(true);
    expect(f.statuses).toEqual([null, 'Importing…', 'Imported 1 QSOs into new log "My Contest" (2 records skipped: no call or date)']);
  });

  it.each([
    ['a cancelled dialog', { open: null }, [null]],
    ['a list from the dialog', { open: ['/a.adi'] }, [null]],
    ['a failing dialog', { open: new Error('file dialogs need a native window') }, [null, 'Import failed: file dialogs need a native window']],
    [
      'an unreadable file',
      { open: '/x.adi', invoke: () => Promise.reject('read /x.adi: No such file or directory') },
      [null, 'Importing…', 'Import failed: read /x.adi: No such file or directory'],
    ],
    ['a file without QSOs', { open: '/x.adi', invoke: () => '<EOH>\n' }, [null, 'Importing…', 'No QSOs found in /x.adi']],
  ])('%s', async (_what, answers, statuses) => {
    const f = flows(answers);
    const log = target();
    await importAdifFile(f.deps, log);
    expect(f.statuses).toEqual(statuses);
    expect(log.adopted).toEqual([]);
    expect(log.lastError).toBeNull();
  });

  it('shows a failed creation instead of leaving "Importing…", and as the log model\'s error', async () => {
    const f = flows({ open: '/x.adi', invoke: (cmd) => (cmd === 'log_create' ? Promise.reject('write /logs/log-1.json: disk full') : ADIF) });
    const log = target();
    await importAdifFile(f.deps, log);
    expect(f.statuses.at(-1)).toBe('Import failed: write /logs/log-1.json: disk full');
    expect(log.lastError).toBe('write /logs/log-1.json: disk full');
    expect(log.adopted).toEqual([]);
  });
});

describe('export flow', () => {
  const qsos = [qso({ call: 'DL1AB', mode: 'CW' }), qso({ call: 'K1X' })];
  const source = { qsos, logName: 'CQ WW RTTY 2024!', myCall: 'AB1CD/P', record: (q: Qso) => adifRecord(q) };

  it('proposes a name, writes the file and says where', async () => {
    const f = flows({ save: '/home/op/out.adi' });
    await exportAdifFile(f.deps, source);
    expect(f.calls[0]).toEqual(['save', { title: 'Export ADIF', defaultPath: 'ab1cd-p-cq-ww-rtty-2024.adi', filters: [{ name: 'ADIF', extensions: ['adi'] }] }]);
    const [cmd, args] = f.calls[1];
    expect(cmd).toBe('save_file_text');
    expect(args.path).toBe('/home/op/out.adi');
    expect((args.content as string).split('\n').slice(6)).toEqual([adifRecord(qsos[0]), adifRecord(qsos[1]), '']);
    expect(f.statuses).toEqual([null, 'Saved 2 QSOs to /home/op/out.adi']);
  });

  it('does nothing when cancelled and shows a failure', async () => {
    const cancelled = flows({ save: null });
    await exportAdifFile(cancelled.deps, source);
    expect(cancelled.statuses).toEqual([null]);
    const failed = flows({ save: '/ro/out.adi', invoke: () => Promise.reject('write /ro/out.adi: Permission denied') });
    await exportAdifFile(failed.deps, source);
    expect(failed.statuses).toEqual([null, 'Export failed: write /ro/out.adi: Permission denied']);
  });

  // A few thousand QSOs here stand for a log whose ADIF no single message may carry.
  describe('of a log longer than one part', () => {
    const long = Array.from({ length: 6000 }, (_, i) => qso({ call: `K${i}AB`, name: i % 2 ? 'ИВАН' : 'JÖRG' }));
    const big = { ...source, qsos: long };
    const saves = (f: ReturnType<typeof flows>) => f.calls.filter(([cmd]) => cmd === 'save_file_text').map(([, args]) => args);
    const flags = (args: Record<string, unknown>[]) => args.map(({ continued, more }) => [continued ?? false, more ?? false]);

    it('writes the file in parts, in order, the last one marked as the last', async () => {
      const f = flows({ save: '/home/op/out.adi' });
      await exportAdifFile(f.deps, big);
      const parts = saves(f);
      expect(parts.length).toBeGreaterThanOrEqual(3);
      expect(flags(parts)).toEqual([[false, true], ...parts.slice(2).map(() => [true, true]), [true, false]]);
      for (const p of parts) expect((p.content as string).length).toBeLessThan(2 * PART_CHARS);
      const created = /<CREATED_TIMESTAMP:15>[0-9 ]+\n/;
      const whole = parts.map((p) => p.content as string).join('');
      expect(whole.replace(created, '')).toBe(adifFileText(long, big.record).replace(created, ''));
      expect(f.statuses).toEqual([null, 'Saved 6000 QSOs to /home/op/out.adi']);
    });

    it('stops at a part that fails and shows its error', async () => {
      let n = 0;
      const f = flows({ save: '/home/op/out.adi', invoke: () => (++n === 2 ? Promise.reject('write /home/op/out.adi: No space left on device') : null) });
      await exportAdifFile(f.deps, big);
      expect(flags(saves(f))).toEqual([[false, true], [true, true]]);
      expect(f.statuses).toEqual([null, 'Export failed: write /home/op/out.adi: No space left on device']);
    });
  });
});
