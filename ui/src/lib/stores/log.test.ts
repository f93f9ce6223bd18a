import { describe, expect, it, vi } from 'vitest';
import { LARGE_LOG, LogStore, type LogDeps } from './log.svelte';
import type { LogMeta, LogOp, Qso } from '../log/records';
import { qso } from '../log/testQsos';

const tick = () => new Promise((r) => setTimeout(r, 0));
async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await tick();
}

/** A back end with the log commands' behaviour; every command answers after a macrotask. */
class FakeBackEnd {
  logs = new Map<string, { meta: LogMeta; qsos: Qso[] }>();
  active = 'log-1';
  calls: string[] = [];
  failNext: string | null = null;
  running = 0;
  maxRunning = 0;

  constructor() {
    this.logs.set('log-1', { meta: { id: 'log-1', name: 'Log 1', contestId: '', setupId: '', created: 1 }, qsos: [] });
  }

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push(cmd);
    this.running++;
    this.maxRunning = Math.max(this.maxRunning, this.running);
    await tick();
    this.running--;
    if (this.failNext) {
      const why = this.failNext;
      this.failNext = null;
      throw why;
    }
    const id = (args.id as string | null) ?? this.active;
    const log = this.logs.get(id);
    switch (cmd) {
      case 'log_open':
        if (!log) throw `no log ${id}`;
        this.active = id;
        return { meta: { ...log.meta }, qsos: [...log.qsos] };
      case 'log_list':
        return { active: this.active, logs: [...this.logs.values()].map((l) => ({ ...l.meta, count: l.qsos.length, firstTs: null, lastTs: null })) };
      case 'log_update_meta':
        if (!log) throw `no log ${id}`;
        if (typeof args.name === 'string' && args.name.trim()) log.meta.name = args.name.trim();
        return null;
      case 'log_op': {
        if (!log) throw `no log ${id}`;
        const op = args.op as LogOp;
        if (op.op === 'add' && !log.qsos.some((q) => q.id === op.qso.id)) log.qsos.push(op.qso);
        if (op.op === 'remove') log.qsos = log.qsos.filter((q) => q.id !== op.id);
        if (op.op === 'update') {
          const at = log.qsos.map((q) => q.id).lastIndexOf(op.qso.id);
          if (at >= 0) log.qsos[at] = op.qso;
        }
        if (op.op === 'clear') log.qsos = [];
        return log.qsos.length;
      }
    }
    throw `unknown command ${cmd}`;
  };
}

/** The window events: every window gets every event, its own included, a little later. */
class FakeBus {
  handlers: { label: string; event: string; fn: (e: { payload: unknown }) => void }[] = [];
  sent: { event: string; payload: Record<string, unknown> }[] = [];

  deps(back: FakeBackEnd, label: string): LogDeps {
    return {
      invoke: back.invoke,
      openLarge: async () => null,
      label: () => label,
      emit: async (event, payload) => {
        this.sent.push({ event, payload: payload as Record<string, unknown> });
        setTimeout(() => this.handlers.filter((h) => h.event === event).forEach((h) => h.fn({ payload })), 0);
      },
      listen: async (event, fn) => {
        const h = { label, event, fn };
        this.handlers.push(h);
        return () => (this.handlers = this.handlers.filter((x) => x !== h));
      },
    };
  }
}

async function windows(...labels: string[]): Promise<{ back: FakeBackEnd; bus: FakeBus; stores: LogStore[] }> {
  const back = new FakeBackEnd();
  const bus = new FakeBus();
  const stores = labels.map((l) => new LogStore(bus.deps(back, l)));
  for (const s of stores) {
    await s.startSync();
    await s.load();
  }
  await settle();
  back.calls.length = 0;
  bus.sent.length = 0;
  return { back, bus, stores };
}

describe('edits', () => {
  it('are refused, and nothing is sent, until a log is open', async () => {
    const back = new FakeBackEnd();
    const bus = new FakeBus();
    const s = new LogStore(bus.deps(back, 'main'));
    await s.startSync();
    expect(s.add(qso())).toBe(false);
    back.failNext = 'read /x/logs/index.json: denied';
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await s.load();
    expect(error).toHaveBeenCalledWith('log_open failed', 'read /x/logs/index.json: denied');
    error.mockRestore();
    expect([s.loaded, s.meta, s.lastError]).toEqual([true, null, 'read /x/logs/index.json: denied']);
    expect(s.add(qso())).toBe(false);
    await settle();
    expect(back.calls).toEqual(['log_open', 'log_list']);
    expect(bus.sent).toEqual([]);
    expect(s.qsos).toEqual([]);
  });

  it('reach the back end one after another; a failed one keeps its change and the next still goes', async () => {
    const { back, stores } = await windows('main');
    const [s] = stores;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    back.failNext = 'write /x/logs/log-1.json.tmp: disk full';
    const a = qso();
    const b = qso();
    expect(s.add(a)).toBe(true);
    expect(s.add(b)).toBe(true);
    expect(s.nextSerial).toBe(b.serialSent + 1);
    await s.settled();
    expect(back.maxRunning).toBe(1);
    expect(s.lastError).toBe('write /x/logs/log-1.json.tmp: disk full');
    expect(s.qsos.map((q) => q.id)).toEqual([a.id, b.id]);
    expect(back.logs.get('log-1')!.qsos.map((q) => q.id)).toEqual([b.id]);
    error.mockRestore();
  });

  it('an update lays the changes over the last QSO with the id and sends the whole record', async () => {
    const { back, stores } = await windows('main');
    const [s] = stores;
    const first = qso({ id: 'twin', note: 'keep' });
    const second = qso({ id: 'twin', note: 'old' });
    // Two QSOs with one id can only come from a file (an add of a known id changes nothing).
    back.logs.get('log-1')!.qsos = [first, second];
    await s.reload();
    s.update('twin', { note: undefined, name: 'MARIO' });
    await s.settled();
    expect(s.qsos[0]).toEqual(first);
    const { note: _n, ...rest } = second;
    expect(s.qsos[1]).toEqual({ ...rest, name: 'MARIO' });
    expect(back.logs.get('log-1')!.qsos).toEqual(s.qsos);
    expect(s.update('ghost', { note: 'x' })).toBe(false);
  });
});

describe('windows in step', () => {
  it('an edit shows at once in the other windows without a reload', async () => {
    const { back, stores } = await windows('main', 'log');
    const [main, log] = stores;
    main.add(qso({ call: 'DL1ABC' }));
    await settle();
    expect(log.qsos.map((q) => q.call)).toEqual(['DL1ABC']);
    expect(log.isDupe('dl1abc', '20m')).toBe(true);
    expect(back.calls).toEqual(['log_op']);
  });

  it('two windows adding at the same moment both end with both QSOs; the log window reloads from the file', async () => {
    const { back, bus, stores } = await windows('main', 'log');
    const [main, log] = stores;
    const a = qso({ call: 'AA1AA' });
    const b = qso({ call: 'BB1BB' });
    main.add(a);
    log.add(b);
    await settle();
    const ids = (s: LogStore) => s.qsos.map((q) => q.id).sort();
    expect(ids(main)).toEqual([a.id, b.id].sort());
    expect(ids(log)).toEqual([a.id, b.id].sort());
    expect(back.logs.get('log-1')!.qsos.map((q) => q.id).sort()).toEqual([a.id, b.id].sort());
    expect(log.qsos).toEqual(back.logs.get('log-1')!.qsos);
    // Both asked; the main window answered the log window's ask only.
    expect(bus.sent.filter((e) => e.event === 'zuv:log-ask').map((e) => e.payload.from).sort()).toEqual(['log', 'main']);
    expect(bus.sent.filter((e) => e.payload.reload === true)).toHaveLength(1);
    expect(back.calls.filter((c) => c === 'log_open')).toEqual(['log_open']);
  });

  it('an operation for another log makes a window ask, and the main window makes it reload', async () => {
    const { back, bus, stores } = await windows('main', 'log');
    const [, log] = stores;
    const other = { id: 'log-9', name: 'Other', contestId: '', setupId: '', created: 2 };
    await bus.deps(back, 'bandmap').emit('zuv:log-state', { from: 'bandmap', meta: other, op: { op: 'add', qso: qso() }, n: 1, logs: null });
    await settle();
    expect(bus.sent.some((e) => e.event === 'zuv:log-ask' && e.payload.from === 'log')).toBe(true);
    expect(back.calls.filter((c) => c === 'log_open').length).toBeGreaterThanOrEqual(1);
    expect(log.qsos).toEqual([]);
  });

  it('asks made while a reload runs give one more reload, not one each', async () => {
    const { back, stores } = await windows('log');
    const [log] = stores;
    const running = log.reload();
    void log.reload();
    void log.reload();
    void log.reload();
    await running;
    await settle();
    expect(back.calls).toEqual(['log_open', 'log_open']);
  });

  it('a reload of a log announced as large reads it off the page, else the ordinary way', async () => {
    const { back, bus, stores } = await windows('main');
    const [plain] = stores;
    const big = Array.from({ length: LARGE_LOG }, (_, i) => qso({ call: `K${i}X`, serialSent: i + 1 }));
    back.logs.get('log-1')!.qsos = big;
    const opened: (string | null)[] = [];
    const meta = back.logs.get('log-1')!.meta;
    const offPage = new LogStore({ ...bus.deps(back, 'bandmap'), openLarge: async (id) => (opened.push(id), { meta, qsos: big }) });
    await offPage.startSync();
    back.calls.length = 0;
    await bus.deps(back, 'log').emit('zuv:log-state', { from: 'log', meta, reload: true, n: LARGE_LOG, logs: null });
    await settle(60);
    expect(opened).toEqual([null]);
    expect([offPage.qsos.length, offPage.nextSerial, offPage.hasCall('K77X'), offPage.meta?.id]).toEqual([LARGE_LOG, LARGE_LOG + 1, true, 'log-1']);
    // Where no worker can run (openLarge answers null), log_open on the page.
    expect(back.calls).toEqual(['log_open']);
    expect(plain.qsos.length).toBe(LARGE_LOG);
  });

  it('a rename shows in the other windows without a reload', async () => {
    const { back, stores } = await windows('main', 'log');
    const [main, log] = stores;
    await log.rename('log-1', '  CQ WW RTTY  ');
    await settle();
    expect(main.meta?.name).toBe('CQ WW RTTY');
    expect(main.logs[0].name).toBe('CQ WW RTTY');
    expect(back.calls.includes('log_open')).toBe(false);
    // A blank name leaves the stored one, here and in the file.
    await log.rename('log-1', '   ');
    expect(log.meta?.name).toBe('CQ WW RTTY');
  });

  it('opening another log waits for the queued edits, then every other window follows it', async () => {
    const { back, stores } = await windows('main', 'log');
    const [main, log] = stores;
    back.logs.set('log-2', { meta: { id: 'log-2', name: 'Log 2', contestId: 'general', setupId: '', created: 2 }, qsos: [qso({ call: 'W1AW' })] });
    log.add(qso({ call: 'K9XX' }));
    const opened = await log.open('log-2');
    expect(opened?.id).toBe('log-2');
    expect(back.calls.slice(0, 2)).toEqual(['log_op', 'log_open']);
    expect(back.logs.get('log-1')!.qsos.map((q) => q.call)).toEqual(['K9XX']);
    await settle();
    expect(main.meta?.id).toBe('log-2');
    expect(main.qsos.map((q) => q.call)).toEqual(['W1AW']);
    expect(await log.open('log-2')).toEqual(log.meta);
  });
});
