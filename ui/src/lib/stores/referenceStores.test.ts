// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ClusterStore, type ClusterDeps } from './cluster.svelte';
import { ScpStatusStore, SCP_FAILURE_KEY, type ScpStatusDeps } from './scpStatus.svelte';
import { CallDbStatusStore } from './callDbStatus.svelte';
import { CountryFileStore, MEMO_MAX } from './countryFile.svelte';
import { languageStore } from './language.svelte';
import { defaultCluster } from '../settings/defaults';
import { newestCallDbDate } from '../refdata/callDbText';
import type { CallDbStatus } from '../ipc/types';
import { say } from './said';

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

beforeEach(() => {
  localStorage.clear();
  languageStore.lang = 'en';
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('ClusterStore', () => {
  function cluster(fail: Record<string, string> = {}) {
    const sent: [string, Record<string, unknown> | undefined][] = [];
    const s = { cluster: defaultCluster(), clusterLogin: 'I2ABC', clusterPasswordKnown: true };
    const store = new ClusterStore({
      invoke: async (cmd, args) => {
        sent.push([cmd, args]);
        if (cmd === 'cluster_send' && fail[String(args?.text)]) throw fail[String(args?.text)];
        return null;
      },
      settings: () => s,
      setCluster: (f) => (s.cluster = { ...s.cluster, ...f }),
    } satisfies Partial<ClusterDeps>);
    return { store, s, sent };
  }

  it('connects when enabled, reconnects only when the connection settings change, disconnects once', async () => {
    const { store, s, sent } = cluster();
    store.apply();
    expect(sent).toEqual([]); // off at start: nothing sent
    s.cluster = { ...s.cluster, enabled: true, host: '127.0.0.1', port: 7300, password: 'pw' };
    store.apply();
    expect(sent).toEqual([['cluster_connect', { host: '127.0.0.1', port: 7300, call: 'I2ABC', password: 'pw' }]]);
    s.cluster = { ...s.cluster, keepMin: 30, continents: ['EU'], fontPx: 20 };
    store.apply();
    expect(sent).toHaveLength(1);
    s.cluster = { ...s.cluster, port: 7301 };
    store.apply();
    expect(sent.at(-1)).toEqual(['cluster_connect', { host: '127.0.0.1', port: 7301, call: 'I2ABC', password: 'pw' }]);
    store.setEnabled(false);
    store.apply();
    store.apply();
    expect(sent.filter(([c]) => c === 'cluster_disconnect')).toHaveLength(1);
  });

  it('waits for the password from the credential store before it connects', () => {
    const { store, s, sent } = cluster();
    s.clusterPasswordKnown = false;
    s.cluster = { ...s.cluster, enabled: true };
    store.apply();
    expect(sent).toEqual([]);
    s.cluster = { ...s.cluster, password: 'secret' };
    s.clusterPasswordKnown = true;
    store.apply();
    expect(sent).toEqual([['cluster_connect', expect.objectContaining({ password: 'secret' })]]);
  });

  it('runs a button\'s commands in order and stops at the first failure', async () => {
    const { store, sent } = cluster({ 'clear/spots all': 'Cluster not connected (Settings -> Cluster)' });
    expect(await store.runMacro({ label: 'X', command: 'clear/spots all|accept/spots on hf/rtty' })).toBe(
      'Cluster not connected (Settings -> Cluster)',
    );
    expect(sent.map(([, a]) => a?.text)).toEqual(['clear/spots all']);
    expect(await store.runMacro({ label: 'Y', command: 'sh/dx 30 | who' })).toBeNull();
    expect(sent.map(([, a]) => a?.text)).toEqual(['clear/spots all', 'sh/dx 30', 'who']);
  });

  it('follows the status once per window', async () => {
    let handler: ((p: unknown) => void) | null = null;
    let listens = 0;
    const store = new ClusterStore({
      invoke: async () => ({ connected: true, text: 'Connected to h:1' }),
      listen: async (_e, h) => {
        listens++;
        handler = h;
        return () => {};
      },
    });
    store.follow();
    store.follow();
    await settle();
    expect(listens).toBe(1);
    expect(store.status).toEqual({ connected: true, text: 'Connected to h:1' });
    handler!({ connected: false, text: 'Cluster off' });
    handler!('junk');
    expect(store.status).toEqual({ connected: false, text: 'Cluster off' });
  });
});

describe('ScpStatusStore', () => {
  function scp(replies: Record<string, (args?: Record<string, unknown>) => unknown>, scpPath = '') {
    const paths: string[] = [];
    const calls: string[] = [];
    const store = new ScpStatusStore({
      invoke: (async (cmd: string, args?: Record<string, unknown>) => {
        calls.push(cmd);
        return replies[cmd](args);
      }) as ScpStatusDeps['invoke'],
      listen: async () => () => {},
      storage: () => localStorage,
      scpPath: () => scpPath,
      setScpPath: (p) => paths.push(p),
    });
    return { store, paths, calls };
  }
  const starter = { count: 5000, source: 'starter', date: '' };
  const file = (p: string) => ({ count: 40000, source: `file:${p}`, date: '2025-01-02' });

  it('replaces the starter list with the chosen file, or downloads MASTER.SCP when none is chosen', async () => {
    const a = scp({ scp_status: () => starter, scp_load_file: (x) => file(String(x?.path)) }, '/data/MASTER.SCP');
    await a.store.init();
    expect(a.store.status.source).toBe('file:/data/MASTER.SCP');
    expect(a.paths).toEqual(['/data/MASTER.SCP']);
    const b = scp({ scp_status: () => starter, scp_auto_download: () => ({ status: file('/app/MASTER.SCP'), path: '/app/MASTER.SCP' }) });
    await b.store.init();
    expect(b.paths).toEqual(['/app/MASTER.SCP']);
    // A reloaded main window whose back end holds a file loads nothing.
    const c = scp({ scp_status: () => file('/app/MASTER.SCP') });
    await c.store.init();
    expect(c.calls).toEqual(['scp_status']);
  });

  it('words a failed download by the list that stays in use', async () => {
    const failing = { scp_auto_download: () => Promise.reject('download MASTER.SCP: 127.0.0.1:9: Connection refused') };
    const a = scp({ scp_status: () => starter, ...failing });
    await a.store.init();
    expect(a.store.error).toBe('Auto-download failed (using starter list): download MASTER.SCP: 127.0.0.1:9: Connection refused');
    languageStore.lang = 'it';
    expect(a.store.error).toMatch(/^Download automatico non riuscito \(uso l'elenco iniziale\): download MASTER.SCP/);
    languageStore.lang = 'en';
    const b = scp({ scp_status: () => file('/data/MASTER.SCP'), ...failing });
    await b.store.init();
    await b.store.autoDownload();
    expect(b.store.error).toBe('Auto-download failed (still using /data/MASTER.SCP): download MASTER.SCP: 127.0.0.1:9: Connection refused');
    expect(b.store.loading).toBe(false);
  });

  it('shows in the settings window the failure the main window met at start, until a success', async () => {
    const main = scp(
      { scp_status: () => starter, scp_load_file: (x) => Promise.reject(`scp load ${x?.path}: No such file or directory`) },
      '/gone/MASTER.SCP',
    );
    await main.store.init();
    expect(main.store.status.source).toBe('starter');
    expect(main.calls).not.toContain('scp_auto_download');
    const settings = scp({ scp_status: () => starter, scp_load_file: (x) => file(String(x?.path)) });
    await settings.store.watch();
    expect(settings.store.error).toBe('scp load /gone/MASTER.SCP: No such file or directory');
    await settings.store.load('/new/MASTER.SCP');
    expect(settings.store.error).toBeNull();
    expect(localStorage.getItem(SCP_FAILURE_KEY)).toBeNull();
  });
});

describe('CallDbStatusStore', () => {
  const status = (over: Partial<CallDbStatus> = {}): CallDbStatus => ({
    lotw: { count: 0, date: '' },
    clublog: { count: 0, date: '' },
    patt: { count: 0, date: '' },
    known: 0,
    updating: false,
    error: '',
    ...over,
  });

  it('shows the running state from the click until the reply, and a failed command as the error', async () => {
    let reply: (v: unknown) => void = () => {};
    let fail = true;
    const store = new CallDbStatusStore({
      invoke: (async (cmd: string) => {
        if (cmd === 'calldb_status') return status();
        if (fail) throw 'connection to the program lost';
        return new Promise((r) => (reply = r));
      }) as never,
      listen: async () => () => {},
    });
    await store.update();
    expect(store.status).toBeNull(); // nothing known yet: no local copy to carry the error
    fail = false;
    await store.init();
    const running = store.update();
    expect(store.status!.updating).toBe(true);
    reply(status({ known: 1234, lotw: { count: 1, date: '2024-03-01' } }));
    await running;
    expect(store.status).toMatchObject({ known: 1234, updating: false });
    fail = true;
    await store.update();
    expect(store.status).toMatchObject({ updating: false, error: 'connection to the program lost', known: 1234 });
  });

  it('dates the database by its newest list', () => {
    expect(newestCallDbDate(status({ lotw: { count: 1, date: '2024-03-01' }, patt: { count: 1, date: '2024-02-10' } }))).toBe('2024-03-01');
    expect(newestCallDbDate(status())).toBe('');
  });
});

describe('CountryFileStore', () => {
  const TEXT = 'Italy: 15: 28: EU: 0: 0: 0: I:\n  I,IK,IZ;\nGermany: 14: 28: EU: 0: 0: 0: DL:\n  DL;';

  function store(cached: string | null | Error, bundled: Response | Error) {
    const emitted: string[] = [];
    const s = new CountryFileStore({
      invoke: (async (cmd: string) => {
        if (cmd === 'cty_cached') {
          if (cached instanceof Error) throw cached.message;
          return cached;
        }
        if (cmd === 'cty_source') return 'bigcty-20260105.zip';
        if (cmd === 'cty_download') throw 'BIG CTY: x — cty.dat: y';
        return null;
      }) as never,
      fetchBundled: async () => {
        if (bundled instanceof Error) throw bundled;
        return bundled;
      },
      emit: async (e) => void emitted.push(e),
      now: () => Date.UTC(2026, 0, 5),
    });
    return { s, emitted };
  }

  it('takes the cached copy, else the carried one; reports a missing carried copy', async () => {
    const a = store(TEXT, new Error('unused'));
    await a.s.load();
    expect([a.s.source, a.s.origin, a.s.db?.size]).toEqual(['custom', 'bigcty-20260105.zip', 2]);
    const b = store(new Error('app_data_dir: no home'), new Response(TEXT));
    await b.s.load();
    expect([b.s.source, b.s.error]).toEqual(['bundled', null]);
    const c = store(null, new Response('', { status: 404 }));
    await c.s.load();
    expect([c.s.db, say(c.s.error), c.s.lookup('I2XYZ')]).toEqual([null, 'country file: Error: HTTP 404', null]);
  });

  it('keeps what it had when a download fails, and shows the back end\'s text', async () => {
    const { s, emitted } = store(TEXT, new Error('unused'));
    await s.load();
    const db = s.db;
    await s.download();
    expect([s.db, s.error, s.busy, emitted]).toEqual([db, 'BIG CTY: x — cty.dat: y', false, []]);
  });

  it('remembers lookups up to its bound, and forgets them with a new file', async () => {
    const { s } = store(TEXT, new Error('unused'));
    await s.load();
    const first = s.lookup(' i2xyz ');
    expect(first?.entity.name).toBe('Italy');
    expect(s.lookup('I2XYZ')).toBe(first);
    for (let i = 0; s.memo.size <= MEMO_MAX; i++) s.lookup(`IK${i}AA`);
    expect(s.memo.size).toBe(MEMO_MAX + 1);
    s.lookup('DL1NEW');
    expect([...s.memo.keys()]).toEqual(['DL1NEW']);
    s.use(TEXT, 'bundled');
    expect(s.memo.size).toBe(0);
  });
});
