import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { exchValue, expandTemplate, type ExpandContext } from './expand';
import { keyLabel, DEFAULT_MACROS } from './defaults';
import { joinPath, parseSetFile, setFileName, setNameOfPath } from './setFile';
import { MacroStore, type MacroDeps, type MacroSettings } from '../stores/macros.svelte';
import { say } from '../stores/said';

const ctx = (over: Partial<ExpandContext> = {}): ExpandContext => ({
  myCall: 'IK2XYZ',
  myName: 'MARIO',
  myQth: 'MILANO',
  myGrid: 'JN45OK',
  call: 'DL1ABC',
  opName: 'HANS',
  rstSent: '',
  exch: () => exchValue('', 42),
  now: new Date(Date.UTC(2026, 0, 5, 7, 3)),
  logIt: null,
  ...over,
});

describe('token language', () => {
  it.each([
    ['<mycall> {MyCall} <MY CALL> <> <FOO>', {}, 'IK2XYZ IK2XYZ <MY CALL> <> <FOO>'],
    ['<mycall> {MyCall}', { myCall: '' }, 'MYCALL MYCALL'],
    ['<GRID> <LOC> <MYLOC>', {}, 'JN45 JN45OK JN45OK'],
    ['<GRID>', { myGrid: 'JN45' }, 'JN45'],
    ['<NAME>/<MYNAME> <QTH>/<MYQTH>', {}, 'MARIO/MARIO MILANO/MILANO'],
    ['<CALL> <OPNAME> <RST>', {}, 'DL1ABC HANS 599'],
    ['<RST>', { rstSent: '579' }, '579'],
    ['<EXCH> <serial>', {}, '042 042'],
    ['<EXCH>', { exch: () => exchValue('', 1201) }, '1201'],
    ['<EXCH>', { exch: () => exchValue('15', 42) }, '15'],
    ['<CRLF>CQ<CrLf>', {}, '\nCQ\n'],
    ['<UTC> <DATE>', {}, '0703 2026-01-05'],
    ['<123> < CALL> {CALL }', {}, '<123> < CALL> {CALL }'],
  ])('%s', (template, over, want) => {
    expect(expandTemplate(template, ctx(over))).toBe(want);
  });

  it('never scans inserted text again', () => {
    expect(expandTemplate('<CALL> {NAME}', ctx({ call: '<MYCALL>', myName: '{CALL}' }))).toBe('<MYCALL> {CALL}');
  });

  it('logs at LOGIT only when the macro is really sent', () => {
    const logIt = vi.fn();
    expect(expandTemplate('TU <LOGIT>QRZ', ctx({ logIt }))).toBe('TU QRZ');
    expect(logIt).toHaveBeenCalledTimes(1);
    expect(expandTemplate('TU <LOGIT>', ctx())).toBe('TU ');
  });

  it('tokens after LOGIT see the exchange as logging left it', () => {
    let serial = 7;
    const out = expandTemplate('<EXCH> TU <LOGIT>NR <EXCH>', ctx({ exch: () => exchValue('', serial), logIt: () => void serial++ }));
    expect(out).toBe('007 TU NR 008');
  });

  it('shows the Ctrl row as Ctrl F1', () => {
    expect([keyLabel('F12'), keyLabel('CF3')]).toEqual(['F12', 'Ctrl F3']);
    expect(DEFAULT_MACROS.map((m) => m.key).join(' ')).toBe(
      'F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 CF1 CF2 CF3 CF4 CF5 CF6 CF7 CF8 CF9 CF10 CF11 CF12',
    );
  });
});

describe('macro-set file names and parsing', () => {
  it('builds a file name and joins it with the folder\'s own separator', () => {
    expect(setFileName('CQ/WW: "RTTY"?')).toBe('CQ-WW- -RTTY--.json');
    expect(setFileName('')).toBe('MY MACROS.json');
    expect(joinPath('C:\\Users\\me\\MACROS', 'a.json')).toBe('C:\\Users\\me\\MACROS\\a.json');
    expect(joinPath('/home/me/MACROS/', 'a.json')).toBe('/home/me/MACROS/a.json');
    expect(setNameOfPath('/home/me/WAE RTTY.JSON')).toBe('WAE RTTY');
    expect(setNameOfPath('C:\\x\\daily.json')).toBe('daily');
  });

  it('refuses what is not JSON or holds no slot with a text key', () => {
    expect(parseSetFile('{oops')).toEqual({ ok: false, error: 'not-json' });
    expect(parseSetFile('{"macros":{}}')).toEqual({ ok: false, error: 'not-a-set' });
    expect(parseSetFile('[{"key":1}]')).toEqual({ ok: false, error: 'not-a-set' });
  });
});

function fakeStorage(init: Record<string, string> = {}): Storage {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, String(v)),
    removeItem: (k: string) => void m.delete(k),
    clear: () => m.clear(),
    key: () => null,
    get length() {
      return m.size;
    },
  } as Storage;
}

interface Harness {
  store: MacroStore;
  calls: string[];
  settings: MacroSettings;
  entry: { currentCall: string; currentName: string; currentRstSent: string; actions: { logIt(): boolean } | null };
  logged: number;
  storage: Storage;
  /** Ends the running `transmit`, `tx_live_start` (pending until resolved). */
  finish: (cmd: string, error?: string) => void;
}

function harness(over: Partial<MacroDeps> = {}, stored: Record<string, string> = {}): Harness {
  const calls: string[] = [];
  const waiting: { cmd: string; resolve: () => void; reject: (e: string) => void }[] = [];
  const h = { logged: 0 } as Harness;
  const settings: MacroSettings = {
    myCall: 'IK2XYZ',
    myName: '',
    myQth: '',
    myGrid: '',
    exch: '',
    exchFix: false,
    get exchIsSerial() {
      return !this.exchFix && /^\d{1,6}$/.test(this.exch.trim());
    },
    get exchText() {
      return this.exch.trim();
    },
    autoCqKey: 'F1',
    autoCqSec: 2,
    adifFolder: '',
    setExch(t: string) {
      this.exch = t;
    },
    setExchFix(on: boolean) {
      this.exchFix = on;
    },
  };
  const entry = {
    currentCall: 'DL1ABC',
    currentName: '',
    currentRstSent: '599',
    actions: { logIt: () => (h.logged++, true) },
  };
  const storage = fakeStorage(stored);
  const store = new MacroStore({
    invoke: async (cmd, args) => {
      calls.push(args && Object.keys(args).length ? `${cmd} ${JSON.stringify(args)}` : cmd);
      if (cmd === 'transmit' || cmd === 'tx_live_start') {
        return new Promise<void>((resolve, reject) => waiting.push({ cmd, resolve, reject }));
      }
      return null;
    },
    emit: async () => {},
    listen: async () => () => {},
    storage: () => storage,
    label: () => 'main',
    settings,
    entry,
    nextSerial: () => 7,
    now: () => Date.now(),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    openKey: () => calls.push('open-key'),
    ...over,
  });
  Object.assign(h, {
    store,
    calls,
    settings,
    entry,
    storage,
    finish: (cmd: string, error?: string) => {
      const i = waiting.findIndex((w) => w.cmd === cmd);
      const [w] = waiting.splice(i, 1);
      if (error) w.reject(error);
      else w.resolve();
    },
  });
  return h;
}

describe('MacroStore', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('loads stored macros over the defaults, SERIAL becoming EXCH, and saves nothing before loading', () => {
    const stored = JSON.stringify([{ key: 'F2', label: 'Ans', text: '<CALL> <Serial> <SERIAL>' }, { key: 'F99', text: 'x' }, { key: 'F3', label: null }]);
    const h = harness({}, { 'zuv-rtty.macros': stored, 'zuv-rtty.macroSet': 'WAE' });
    expect(h.store.save()).toBe(false);
    h.store.load();
    expect(h.store.macros[1]).toEqual({ key: 'F2', label: 'Ans', text: '<CALL> <EXCH> <EXCH>' });
    expect(h.store.macros[2]).toEqual(DEFAULT_MACROS[2]);
    expect(h.store.macros).toHaveLength(24);
    expect(h.store.setName).toBe('WAE');
    h.store.setLabel(0, 'FOURTEEN CHARS');
    expect(h.store.macros[0].label).toBe('FOURTEEN C');
    h.store.setLabel(24, 'x');
    expect(JSON.parse(h.storage.getItem('zuv-rtty.macros')!)[0]).toEqual({ key: 'F1', label: 'FOURTEEN C', text: DEFAULT_MACROS[0].text });
  });

  it('keeps its macros when the stored ones cannot be read', () => {
    const h = harness({}, { 'zuv-rtty.macros': '{not json' });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    h.store.load();
    expect(h.store.macros).toEqual(DEFAULT_MACROS);
    expect(h.store.loaded).toBe(true);
    expect(error).toHaveBeenCalledWith('macros.load failed', expect.anything());
    error.mockRestore();
  });

  it('reports an empty macro without logging, and a LOGIT-only line logs without transmitting', async () => {
    const h = harness();
    h.store.load();
    h.store.setText(3, '<LOGIT>');
    expect(await h.store.fire('F4')).toBe(false);
    expect(say(h.store.lastError)).toBe('macro F4 (73 SK) is empty — nothing to send');
    expect(h.logged).toBe(0);
    expect(await h.store.send('<LOGIT>  ')).toBe(false);
    expect(h.logged).toBe(1);
    expect(h.calls).toEqual([]);
  });

  it('logs at the start of a sent macro and keeps the key lit until the transmission ends', async () => {
    const h = harness();
    h.store.load();
    h.store.setText(1, '<CALL> TU <LOGIT>');
    const fired = h.store.fire('F2');
    expect(h.logged).toBe(1);
    expect(h.store.activeKeys).toEqual(['F2']);
    expect(h.store.onAir).toBe(true);
    expect(h.calls).toEqual(['transmit {"text":"DL1ABC TU "}']);
    h.finish('transmit');
    expect(await fired).toBe(true);
    expect([h.store.activeKeys, h.store.lastSent, h.store.onAir]).toEqual([[], 'DL1ABC TU ', false]);
  });

  it('sends after LOGIT the exchange serial and the next serial that logging left', async () => {
    for (const [exch, want] of [
      ['015', '015 TU NR 016'],
      ['', '007 TU NR 008'],
    ]) {
      let next = 7;
      const h = harness({ nextSerial: () => next });
      h.store.load();
      h.settings.exch = exch;
      // Logging as the entry form does: the log's next serial and a serial exchange go up by one.
      h.entry.actions = {
        logIt: () => {
          next++;
          if (h.settings.exchIsSerial) h.settings.setExch(String(Number(h.settings.exch) + 1).padStart(3, '0'));
          return true;
        },
      };
      void h.store.send('<EXCH> TU <LOGIT>NR <EXCH>');
      expect(h.calls).toEqual([`transmit {"text":"${want}"}`]);
    }
  });

  it('shows the failure of a transmission', async () => {
    const h = harness();
    h.store.load();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fired = h.store.fire('My call');
    h.finish('transmit', 'TCI not connected');
    expect(await fired).toBe(false);
    expect(h.store.lastError).toBe('TCI not connected');
    error.mockRestore();
  });

  it('runs AUTO CQ: the key starts it, it repeats after the pause, another key stops it and is sent', async () => {
    const h = harness();
    h.store.load();
    h.store.setText(0, 'CQ');
    h.store.setAutoCqEnabled(true);
    expect(h.storage.getItem('zuv-rtty.autoCq')).toBe('1');
    expect(await h.store.fire('F1')).toBe(true);
    expect(h.store.autoCqRunning).toBe(true);
    expect(h.calls).toEqual(['transmit {"text":"CQ"}']);
    h.finish('transmit');
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.store.autoCqLeft).toBe(1);
    expect(h.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1100);
    expect(h.calls).toEqual(['transmit {"text":"CQ"}', 'transmit {"text":"CQ"}']);
    // F2 by hand: AUTO CQ stops, F2 goes out after the running CQ.
    const f2 = h.store.fire('F2');
    expect(h.store.autoCqRunning).toBe(false);
    h.finish('transmit');
    await vi.advanceTimersByTimeAsync(10);
    h.finish('transmit');
    expect(await f2).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.calls).toHaveLength(3);
    expect(h.calls[2]).toMatch(/^transmit .*DL1ABC DL1ABC DE IK2XYZ/);
  });

  it('sends one CQ with the box unticked; a failed CQ stops AUTO CQ', async () => {
    const h = harness();
    h.store.load();
    h.store.setText(0, 'CQ');
    const one = h.store.fire('F1');
    expect(h.store.autoCqRunning).toBe(false);
    h.finish('transmit');
    expect(await one).toBe(true);
    h.store.setAutoCqEnabled(true);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await h.store.fire('F1');
    h.finish('transmit', 'TX still busy after 60 s');
    await vi.advanceTimersByTimeAsync(10);
    expect(h.store.autoCqRunning).toBe(false);
    error.mockRestore();
  });

  it('Escape while waiting between CQs stops AUTO CQ and sends tx_abort', async () => {
    const h = harness();
    h.store.load();
    h.store.setText(0, 'CQ');
    h.store.setAutoCqEnabled(true);
    await h.store.fire('F1');
    h.finish('transmit');
    await vi.advanceTimersByTimeAsync(300);
    await h.store.abort();
    expect(h.store.autoCqRunning).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.calls).toEqual(['transmit {"text":"CQ"}', 'tx_abort']);
  });

  it('keeps live pushes in order and retries them until the modulator exists', async () => {
    let refusals = 3;
    const calls: string[] = [];
    const h = harness({
      invoke: async (cmd, args) => {
        calls.push(`${cmd} ${args?.text ?? ''}`.trim());
        if (cmd === 'tx_live_start') return new Promise(() => {});
        if (cmd === 'tx_live_push' && refusals-- > 0) throw 'no live transmission';
        return null;
      },
    });
    h.store.txOn();
    expect(h.store.live).toBe(true);
    h.store.pushLive('CQ ');
    h.store.pushLive('TEST ');
    h.store.finishLive();
    await vi.advanceTimersByTimeAsync(200);
    expect(calls).toEqual(['tx_live_start', 'tx_live_push CQ', 'tx_live_push CQ', 'tx_live_push CQ', 'tx_live_push CQ', 'tx_live_push TEST', 'tx_live_finish']);
    expect(h.calls).toContain('open-key');
  });

  it('applies macro-set files: a bare list keeps the exchange, "fix" false turns a fixed exchange into a serial', () => {
    const h = harness();
    h.store.load();
    h.settings.exch = '15';
    h.settings.exchFix = true;
    expect(h.store.applySetFile(JSON.stringify([{ key: 'F1', label: 'CQ TEST CONTEST', text: 'CQ <serial>' }]), 'daily')).toBe(null);
    expect(h.store.macros[0]).toEqual({ key: 'F1', label: 'CQ TEST CO', text: 'CQ <EXCH>' });
    expect(h.store.macros[1]).toEqual(DEFAULT_MACROS[1]);
    expect([h.store.setName, h.settings.exch, h.settings.exchFix]).toEqual(['daily', '15', true]);

    const file = h.store.toSetFile('WAE');
    expect(Object.keys(JSON.parse(file))).toEqual(['app', 'kind', 'version', 'name', 'macros', 'exch']);
    expect(JSON.parse(file).exch).toEqual({ fix: true, text: '15' });
    expect(file).toContain('\n  "kind": "macro-set"');

    const serial = JSON.stringify({ name: '  CQWW  ', macros: [{ key: 'F2', text: 'x' }], exch: { fix: false } });
    expect(h.store.applySetFile(serial, 'fallback')).toBe(null);
    expect([h.store.setName, h.settings.exch, h.settings.exchFix, h.store.macros[1].label]).toEqual(['CQWW', '001', false, '']);
    expect(h.store.applySetFile('[1,2]', 'x')).toBe('not an ZUV-RTTY macro set');
  });

  it.each([
    ['no ADIF folder: the Documents one', '', null, '/home/op/Documents/ZUV-RTTY/MACROS', '/home/op/Documents/ZUV-RTTY/MACROS/MY MACROS.json'],
    ['the ADIF folder of the settings', '/data/contest', '/data/contest', '/data/contest/MACROS', '/data/contest/MACROS/MY MACROS.json'],
    ['a folder with backslashes', 'D:\\Radio', 'D:\\Radio', 'D:\\Radio\\MACROS', 'D:\\Radio\\MACROS\\MY MACROS.json'],
  ])('opens both macro-set dialogs in the folder macro_dir names: %s', async (_, adifFolder, asked, dir, savePath) => {
    const asks: unknown[] = [];
    const dialogs: { defaultPath?: string }[] = [];
    const h = harness({
      invoke: async (cmd, args) => {
        if (cmd === 'macro_dir') return (asks.push(args), dir);
        if (cmd === 'read_file_text') return '[]';
        return null;
      },
      saveDialog: async (o) => (dialogs.push(o ?? {}), null),
      openDialog: async (o) => (dialogs.push(o ?? {}), null),
    });
    h.settings.adifFolder = adifFolder;
    expect(await h.store.saveMacroSet()).toBe(null);
    expect(await h.store.loadMacroSet()).toBe(null);
    expect(asks).toEqual([{ folder: asked }, { folder: asked }]);
    expect(dialogs.map((d) => d.defaultPath)).toEqual([savePath, dir]);
  });

  it('saves a set under the chosen name; a failed macro folder opens the dialog without one', async () => {
    const saved: unknown[] = [];
    const h = harness({
      invoke: async (cmd, args) => {
        if (cmd === 'macro_dir') throw 'command macro_dir not found';
        saved.push([cmd, args]);
        return null;
      },
      saveDialog: async (o) => {
        saved.push(o);
        return '/tmp/sets/Daily QSO.JSON';
      },
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    h.store.load();
    expect(await h.store.saveMacroSet()).toBe('Macro set "Daily QSO" saved');
    expect((saved[0] as { defaultPath: string }).defaultPath).toBe('MY MACROS.json');
    expect((saved[1] as [string, { path: string }])[1].path).toBe('/tmp/sets/Daily QSO.JSON');
    expect(h.store.setName).toBe('Daily QSO');
    error.mockRestore();
  });
});

describe('MacroStore and the back end\'s transmitter', () => {
  it.each([
    ['a live transmission: TX OFF finishes it', 'live', 'tx_live_finish'],
    ['a fixed text: TX OFF aborts it', 'text', 'tx_abort'],
  ])('a page that starts holds what the back end sends: %s', async (_, kind, txOff) => {
    const calls: string[] = [];
    const handlers = new Map<string, (e: { payload: unknown }) => void>();
    const h = harness({
      invoke: async (cmd) => (calls.push(cmd), cmd === 'tx_status' ? kind : null),
      listen: async (event, handler) => (handlers.set(event, handler), () => {}),
      watchConnection: () => () => {},
    });
    const stop = h.store.followTransmitter();
    await vi.waitFor(() => expect(h.store.held).toBe(kind));
    expect([h.store.onAir, h.store.live, h.store.txing]).toEqual([true, kind === 'live', kind === 'text']);
    // TX ON stays refused; TX OFF acts on the held transmission.
    h.store.txOn();
    h.store.txOff();
    await vi.waitFor(() => expect(calls).toContain(txOff));
    expect(calls).not.toContain('tx_live_start');
    // Its end, as the back end reports it, frees the page.
    handlers.get('tx:state')!({ payload: null });
    expect([h.store.held, h.store.onAir]).toEqual([null, false]);
    stop();
  });

  it('never holds its own transmissions, takes a stale status answer for nothing and asks again after a reconnect', async () => {
    const handlers = new Map<string, (e: { payload: unknown }) => void>();
    let reconnect: (up: boolean) => void = () => {};
    const answers: ((v: unknown) => void)[] = [];
    const h = harness({
      invoke: async (cmd) => {
        if (cmd === 'tx_status') return new Promise((r) => answers.push(r));
        if (cmd === 'transmit') return new Promise(() => {});
        return null;
      },
      listen: async (event, handler) => (handlers.set(event, handler), () => {}),
      watchConnection: (watch) => ((reconnect = watch), () => {}),
    });
    h.store.load();
    h.store.followTransmitter();
    const state = (payload: unknown) => handlers.get('tx:state')!({ payload });
    // The answer to the first question comes after the transmission it tells of has ended.
    state(null);
    answers.shift()!('live');
    await Promise.resolve();
    expect(h.store.held).toBe(null);
    // The page's own macro: the back end's report of it holds nothing.
    void h.store.fire('F2');
    state('text');
    expect([h.store.held, h.store.onAir]).toEqual([null, true]);
    // The connection to the program comes back: the page asks again.
    expect(answers).toHaveLength(0);
    reconnect(true);
    expect(answers).toHaveLength(1);
  });

  it('shows what went out of an aborted or failed text, echoes that come after the answer included', async () => {
    const handlers = new Map<string, (e: { payload: unknown }) => void>();
    const h = harness({ listen: async (event, handler) => (handlers.set(event, handler), () => {}), watchConnection: () => () => {} });
    h.store.load();
    h.store.followTransmitter();
    const echo = (text: string) => [...text].forEach((c) => handlers.get('tx:echo')!({ payload: c }));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});

    // Sent whole: the line shows the text.
    const whole = h.store.send('CQ TEST');
    echo('CQ TEST');
    h.finish('transmit');
    await whole;
    expect([h.store.lastSent, h.store.lastSentCut]).toEqual(['CQ TEST', false]);

    // Aborted after three characters; the last one's echo arrives after the answer.
    const cut = h.store.send('DL1ABC 599 001 001');
    echo('DL');
    await h.store.abort();
    h.finish('transmit');
    await cut;
    expect([h.store.lastSent, h.store.lastSentCut]).toEqual(['DL', true]);
    echo('1');
    expect(h.store.lastSent).toBe('DL1');

    // A failure on the way: what went out; a failure before anything went out: no "sent" line.
    const lost = h.store.send('TU 73');
    echo('TU');
    h.finish('transmit', 'TCI connection lost during transmission');
    await lost;
    expect([h.store.lastSent, h.store.lastSentCut, h.store.lastError]).toEqual(['TU', true, 'TCI connection lost during transmission']);
    const refused = h.store.send('TU 73');
    h.finish('transmit', 'TCI not connected');
    await refused;
    expect([h.store.lastSent, h.store.lastSentCut]).toEqual([null, false]);
    // A live transmission's echoes are not a text's.
    h.store.startLive('');
    echo('QRZ');
    expect(h.store.lastSent).toBe(null);
    error.mockRestore();
  });
});
