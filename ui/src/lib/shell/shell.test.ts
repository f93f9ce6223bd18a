// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { labelFromHash, tokenFromSearch } from './shell';

// A stand-in for the browser's WebSocket that records what the page sends and lets the test
// answer as the back end would.
class FakeSocket {
  static all: FakeSocket[] = [];
  sent: Record<string, unknown>[] = [];
  /** How often the page asked for batches (kept apart from what `sent` records). */
  batchAsked = 0;
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((m: { data: unknown }) => void) | null = null;
  constructor(public url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    const m = JSON.parse(text);
    if (m.op === 'batch') this.batchAsked++;
    else this.sent.push(m);
  }
  close() {}
  open() {
    this.onopen?.();
  }
  drop() {
    this.onclose?.();
  }
  reply(message: object) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  raw(data: unknown) {
    this.onmessage?.({ data });
  }
  static last() {
    return FakeSocket.all[FakeSocket.all.length - 1];
  }
}

type Shell = typeof import('./shell');

async function freshShell(address = '/?token=ab12#log'): Promise<Shell> {
  history.replaceState(null, '', address);
  vi.resetModules();
  return import('./shell');
}

beforeEach(() => {
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('address of the page', () => {
  it.each([
    ['', 'main'],
    ['#', 'main'],
    ['#log', 'log'],
    ['#settings', 'settings'],
    ['#cluster', 'cluster'],
    ['#bandmap', 'bandmap'],
    ['#main', 'main'],
    ['#Log', 'main'],
    ['#other', 'main'],
    ['#/bandmap', 'bandmap'],
  ])('fragment %j is window %s', (hash, label) => {
    expect(labelFromHash(hash)).toBe(label);
  });

  it('reads the token from the query', () => {
    expect(tokenFromSearch('?token=00ff')).toBe('00ff');
    expect(tokenFromSearch('?x=1&token=abc')).toBe('abc');
    expect(tokenFromSearch('')).toBe('');
  });

  it('connects with its label and token, and opens windows at the same token', async () => {
    const shell = await freshShell('/?token=cafe#bandmap');
    shell.invoke('scp_status');
    const url = new URL(FakeSocket.last().url);
    expect(url.protocol).toBe('ws:');
    expect(url.host).toBe(location.host);
    expect(url.pathname).toBe('/ipc');
    expect(url.searchParams.get('label')).toBe('bandmap');
    expect(url.searchParams.get('token')).toBe('cafe');
    expect(shell.pageAddress('log')).toBe('/?token=cafe#log');
    expect(shell.pageAddress('main')).toBe('/?token=cafe');
  });
});

describe('commands', () => {
  it('queue until the socket opens, then match replies by id', async () => {
    const shell = await freshShell();
    const a = shell.invoke('set_tx_level', { pct: 50 });
    const b = shell.invoke('bogus');
    const c = shell.invoke('tci_status');
    const ws = FakeSocket.last();
    expect(ws.sent).toEqual([]);
    ws.open();
    expect(ws.sent.map((m) => m.op)).toEqual(['invoke', 'invoke', 'invoke']);
    const [ma, mb, mc] = ws.sent as { id: number; cmd: string; args: unknown }[];
    expect(ma).toMatchObject({ cmd: 'set_tx_level', args: { pct: 50 } });
    expect(mb).toMatchObject({ cmd: 'bogus', args: {} });
    expect(new Set([ma.id, mb.id, mc.id]).size).toBe(3);

    ws.reply({ op: 'reply', id: mb.id, err: 'unknown command bogus' });
    ws.reply({ op: 'reply', id: mc.id, ok: [{ kind: 'disconnected' }, null] });
    ws.reply({ op: 'reply', id: ma.id, ok: null });
    await expect(a).resolves.toBeNull();
    await expect(b).rejects.toBe('unknown command bogus');
    await expect(c).resolves.toEqual([{ kind: 'disconnected' }, null]);
  });

  it('ignore frames that are not ours', async () => {
    const shell = await freshShell();
    const p = shell.invoke('scp_status');
    const ws = FakeSocket.last();
    ws.open();
    const id = (ws.sent[0] as { id: number }).id;
    for (const junk of ['not json', '42', 'null', new ArrayBuffer(4), JSON.stringify({ op: 'reply', id: id + 99, ok: 1 })]) {
      ws.raw(junk);
    }
    ws.reply({ op: 'reply', id, ok: { count: 3 } });
    await expect(p).resolves.toEqual({ count: 3 });
  });

  it('fail when the socket drops before the answer, and work again after reconnecting', async () => {
    const shell = await freshShell();
    const watch = vi.fn();
    shell.watchConnection(watch);
    const first = FakeSocket.last();
    first.open();
    const lost = shell.invoke('transmit', { text: 'CQ' });
    first.drop();
    await expect(lost).rejects.toBe(shell.CONNECTION_LOST);
    expect(watch.mock.calls).toEqual([[true], [false]]);

    const later = shell.invoke('scp_status');
    vi.advanceTimersByTime(300);
    const second = FakeSocket.last();
    expect(second).not.toBe(first);
    second.open();
    const id = (second.sent.find((m) => m.op === 'invoke') as { id: number }).id;
    second.reply({ op: 'reply', id, ok: 'fine' });
    await expect(later).resolves.toBe('fine');
  });

  it('retry a refused connection with a growing pause', async () => {
    const shell = await freshShell();
    shell.invoke('scp_status');
    const times: number[] = [];
    let start = Date.now();
    for (let i = 0; i < 7; i++) {
      const ws = FakeSocket.last();
      ws.drop();
      const before = FakeSocket.all.length;
      while (FakeSocket.all.length === before) vi.advanceTimersByTime(50);
      times.push(Date.now() - start);
      start = Date.now();
    }
    expect(times).toEqual([250, 500, 1000, 2000, 4000, 5000, 5000]);
    // The queued command is still sent once a socket opens.
    FakeSocket.last().open();
    expect(FakeSocket.last().sent.map((m) => m.cmd)).toEqual(['scp_status']);
  });
});

describe('events', () => {
  it('register each name once with the back end and reach every handler', async () => {
    const shell = await freshShell();
    const h1 = vi.fn();
    const h2 = vi.fn();
    const off1 = await shell.listen('rtty', h1);
    const off2 = await shell.listen('rtty', h2);
    const ws = FakeSocket.last();
    ws.open();
    expect(ws.sent).toEqual([{ op: 'listen', event: 'rtty' }]);

    ws.reply({ op: 'event', event: 'rtty', id: 7, payload: 'CQ TEST' });
    ws.reply({ op: 'event', event: 'scope', id: 8, payload: {} });
    expect(h1).toHaveBeenCalledWith({ event: 'rtty', id: 7, payload: 'CQ TEST' });
    expect(h2).toHaveBeenCalledTimes(1);

    off1();
    off1();
    expect(ws.sent).toHaveLength(1);
    off2();
    expect(ws.sent[1]).toEqual({ op: 'unlisten', event: 'rtty' });
    ws.reply({ op: 'event', event: 'rtty', id: 9, payload: 'x' });
    expect(h1).toHaveBeenCalledTimes(1);
    expect(h2).toHaveBeenCalledTimes(1);
  });

  it('are registered again after a reconnection', async () => {
    const shell = await freshShell();
    await shell.listen('tci:state', () => {});
    await shell.listen('spectrum', () => {});
    FakeSocket.last().open();
    FakeSocket.last().drop();
    vi.advanceTimersByTime(300);
    const ws = FakeSocket.last();
    ws.open();
    expect(ws.sent).toEqual([
      { op: 'listen', event: 'tci:state' },
      { op: 'listen', event: 'spectrum' },
    ]);
  });

  it('come one per frame or several in one frame, in order, on every socket opened', async () => {
    const shell = await freshShell();
    const seen: unknown[] = [];
    await shell.listen('spectrum', (e) => seen.push(e.payload));
    const p = shell.invoke('tci_status');
    const ws = FakeSocket.last();
    ws.open();
    expect(ws.batchAsked).toBe(1);
    const id = (ws.sent.find((m) => m.op === 'invoke') as { id: number }).id;
    ws.reply({ op: 'event', event: 'spectrum', id: 1, payload: 1 });
    ws.raw(
      JSON.stringify([
        { op: 'event', event: 'spectrum', id: 2, payload: 2 },
        'not ours',
        { op: 'reply', id, ok: 'up' },
        { op: 'event', event: 'spectrum', id: 3, payload: 3 },
      ]),
    );
    expect(seen).toEqual([1, 2, 3]);
    await expect(p).resolves.toBe('up');
    ws.drop();
    vi.advanceTimersByTime(300);
    FakeSocket.last().open();
    expect(FakeSocket.last().batchAsked).toBe(1);
  });

  it('with a target reach only events addressed to that window', async () => {
    const shell = await freshShell();
    const any = vi.fn();
    const mine = vi.fn();
    await shell.listen('zuv:entry', any);
    await shell.listen('zuv:entry', mine, 'log');
    const ws = FakeSocket.last();
    ws.open();
    ws.reply({ op: 'event', event: 'zuv:entry', id: 1, payload: 1 });
    ws.reply({ op: 'event', event: 'zuv:entry', id: 2, payload: 2, target: 'main' });
    ws.reply({ op: 'event', event: 'zuv:entry', id: 3, payload: 3, target: 'log' });
    expect(any).toHaveBeenCalledTimes(3);
    expect(mine.mock.calls.map(([e]) => e.payload)).toEqual([3]);
  });

  it('once removes itself before its handler runs', async () => {
    const shell = await freshShell();
    const seen: number[] = [];
    await shell.once<number>('win:closed', (e) => seen.push(e.payload));
    const ws = FakeSocket.last();
    ws.open();
    ws.reply({ op: 'event', event: 'win:closed', id: 1, payload: 1 });
    ws.reply({ op: 'event', event: 'win:closed', id: 2, payload: 2 });
    expect(seen).toEqual([1]);
    expect(ws.sent.at(-1)).toEqual({ op: 'unlisten', event: 'win:closed' });
  });

  it('a throwing handler does not stop the others', async () => {
    const shell = await freshShell();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await shell.listen('rtty', () => {
      throw new Error('boom');
    });
    await shell.listen('rtty', after);
    const ws = FakeSocket.last();
    ws.open();
    ws.reply({ op: 'event', event: 'rtty', id: 1, payload: 'x' });
    expect(after).toHaveBeenCalledTimes(1);
  });

  it('emit goes to all windows, or to one label', async () => {
    const shell = await freshShell();
    await shell.emit('zuv:settings-saved', 'log');
    await shell.emit('zuv:entry-ask');
    await shell.emit('zuv:bandmap-hello', null, 'main');
    const ws = FakeSocket.last();
    ws.open();
    expect(ws.sent).toEqual([
      { op: 'emit', event: 'zuv:settings-saved', payload: 'log' },
      { op: 'emit', event: 'zuv:entry-ask', payload: null },
      { op: 'emit', event: 'zuv:bandmap-hello', payload: null, target: 'main' },
    ]);
  });
});

describe('shell operations', () => {
  it('ask for the version once and time out when unanswered', async () => {
    const shell = await freshShell();
    const v = shell.appVersion();
    const ws = FakeSocket.last();
    ws.open();
    const ask = ws.sent[0] as { op: string; id: number };
    expect(ask.op).toBe('info');
    ws.reply({ op: 'reply', id: ask.id, ok: { version: '2.1.9', label: 'log', native: false } });
    await expect(v).resolves.toBe('2.1.9');
    await expect(shell.appVersion()).resolves.toBe('2.1.9');
    expect(ws.sent).toHaveLength(1);

    const url = shell.openUrl('https://example.org/');
    expect(ws.sent[1]).toMatchObject({ op: 'open_url', url: 'https://example.org/' });
    vi.advanceTimersByTime(10_001);
    await expect(url).rejects.toBe(shell.SHELL_TIMEOUT);
  });

  it('open windows in the browser when the program has no native windows', async () => {
    const shell = await freshShell('/?token=beef');
    const opened = { closed: false, close: vi.fn(), focus: vi.fn() };
    const open = vi.spyOn(window, 'open').mockReturnValue(opened as unknown as Window);
    shell.watchConnection(() => {});
    const ws = FakeSocket.last();
    ws.open();
    const created = shell.createWindow('cluster', { title: 'ZUV-RTTY Cluster', width: 780, height: 540 });
    const ask = ws.sent[0] as { id: number };
    expect(ask).toMatchObject({ op: 'window', action: 'create', label: 'cluster', title: 'ZUV-RTTY Cluster', width: 780 });
    ws.reply({ op: 'reply', id: ask.id, ok: { native: false } });
    await created;
    expect(open).toHaveBeenCalledWith('/?token=beef#cluster', 'zuv-cluster', 'popup,width=780,height=540');

    const closing = shell.closeWindow('cluster');
    const close = ws.sent[1] as { id: number };
    expect(close).toMatchObject({ op: 'window', action: 'close', label: 'cluster' });
    ws.reply({ op: 'reply', id: close.id, ok: null });
    await closing;
    expect(opened.close).toHaveBeenCalled();
  });

  it('leave native windows to the shell', async () => {
    const shell = await freshShell();
    const open = vi.spyOn(window, 'open');
    shell.watchConnection(() => {});
    const ws = FakeSocket.last();
    ws.open();
    const created = shell.createWindow('log', { width: 1100, height: 360, x: 0, y: 600 });
    ws.reply({ op: 'reply', id: (ws.sent[0] as { id: number }).id, ok: { native: true } });
    await created;
    expect(open).not.toHaveBeenCalled();
    const failing = shell.setWindowSize('log', 10, 10);
    ws.reply({ op: 'reply', id: (ws.sent[1] as { id: number }).id, err: 'no window log' });
    await expect(failing).rejects.toBe('no window log');
  });
});

describe('listening while connected', () => {
  it('waits for the back end to confirm, and undoes a refused registration', async () => {
    const shell = await freshShell();
    shell.watchConnection(() => {});
    const ws = FakeSocket.last();
    ws.open();
    const handler = vi.fn();
    const ok = shell.listen('tci:rig', handler);
    const bad = shell.listen('Bad Name', handler);
    const [a, b] = ws.sent as { id: number; event: string }[];
    expect(a).toMatchObject({ op: 'listen', event: 'tci:rig' });
    ws.reply({ op: 'reply', id: a.id, ok: null });
    ws.reply({ op: 'reply', id: b.id, err: 'invalid event name' });
    await expect(ok).resolves.toBeTypeOf('function');
    await expect(bad).rejects.toBe('invalid event name');
    ws.reply({ op: 'event', event: 'Bad Name', id: 1, payload: 1 });
    expect(handler).not.toHaveBeenCalled();
  });
});
