import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LoggerLinkStore, UDP_TEST_ADIF, type LinkDeps, type LinkSettings } from './loggerLink.svelte';
import { ADIF_WRITTEN_KEY } from '../adif/adifCopy';
import { PART_CHARS } from '../adif/fileParts';
import { adifFileText, adifRecord } from '../adif/formatter';
import { qso } from '../log/testQsos';
import type { Qso } from '../log/records';
import type { LiveStatus } from './storeTypes';

interface Sent {
  cmd: string;
  args: Record<string, unknown>;
}

/** A back end that records each command and answers it after a macrotask, failing where told. */
function world(over: Partial<LinkSettings> = {}) {
  const settings: LinkSettings = {
    udpEnabled: true,
    udpHost: '127.0.0.1',
    udpPort: 2333,
    udpFormat: 'adif',
    udpLive: true,
    myCall: 'IK2ABC',
    myGrid: 'JN45',
    operators: [],
    adifFolder: '',
    ...over,
  };
  const sent: Sent[] = [];
  const storage = new Map<string, string>();
  const failing = new Map<string, string>();
  const events: [string, unknown][] = [];
  let open = 0;
  let maxOpen = 0;
  const deps: Partial<LinkDeps> = {
    invoke: async (cmd, args) => {
      sent.push({ cmd, args });
      open++;
      maxOpen = Math.max(maxOpen, open);
      await new Promise((r) => setTimeout(r, 1));
      open--;
      const wrap = typeof args.wrap === 'string' ? args.wrap : '';
      const why = failing.get(`${cmd}:${wrap}`) ?? failing.get(cmd);
      if (why) throw why;
      if (cmd === 'adif_write') return `/docs/ZUV-RTTY/${args.name as string}.adi`;
      return null;
    },
    emit: async (event, payload) => void events.push([event, payload]),
    listen: async () => () => {},
    label: () => 'main',
    settings: () => settings,
    lookup: () => null,
    countryData: () => null,
    read: (k) => storage.get(k) ?? null,
    write: (k, v) => void storage.set(k, v),
    now: () => Date.UTC(2026, 0, 1),
  };
  const store = () => new LoggerLinkStore(deps);
  return { settings, sent, storage, failing, events, deps, store, maxOpen: () => maxOpen };
}

const until = async (check: () => boolean) => {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 1));
  expect(check()).toBe(true);
};

describe('QSO sends', () => {
  it('sends nothing while UDP output is off', async () => {
    const w = world({ udpEnabled: false });
    w.store().sendUdp(qso());
    await new Promise((r) => setTimeout(r, 10));
    expect(w.sent).toEqual([]);
  });

  it('sends one ADIF record without a header and shows where it went', async () => {
    const w = world();
    const link = w.store();
    const q = qso({ call: 'DL1AB' });
    link.sendUdp(q);
    await until(() => link.udpStatus !== '');
    expect(w.sent).toEqual([{ cmd: 'udp_send', args: { host: '127.0.0.1', port: 2333, payload: adifRecord(q, { ...link.station() }), wrap: null } }]);
    expect((w.sent[0].args.payload as string).endsWith('<EOR>')).toBe(true);
    expect([link.udpStatus, link.udpError]).toEqual(['sent to 127.0.0.1:2333', false]);
  });

  it('sends one contactinfo in the N1MM+ format', async () => {
    const w = world({ udpFormat: 'n1mm', udpPort: 12060 });
    const link = w.store();
    link.sendUdp(qso({ call: 'DL1AB' }));
    await until(() => link.udpStatus !== '');
    expect(w.sent).toHaveLength(1);
    expect(w.sent[0].args).toMatchObject({ port: 12060, wrap: null });
    expect(w.sent[0].args.payload).toMatch(/^<\?xml[^\n]*\n<contactinfo>\n[\s\S]*<call>DL1AB<\/call>/);
  });

  it('sends QSO Logged, then Logged ADIF once the first has been answered', async () => {
    const w = world({ udpFormat: 'wsjtx' });
    const link = w.store();
    link.sendUdp(qso({ call: 'DL1AB' }));
    await until(() => w.sent.length === 2 && link.udpStatus !== '');
    expect(w.sent.map((s) => s.args.wrap)).toEqual(['wsjtx_qso', 'wsjtx_adif']);
    expect(JSON.parse(w.sent[0].args.payload as string).dx_call).toBe('DL1AB');
    expect(w.sent[1].args.payload).toMatch(/^\n<adif_ver:5>3\.1\.4\n<programid:8>ZUV-RTTY\n<EOH>\n<CALL:5>DL1AB .*<EOR>\n$/);
    expect(w.maxOpen()).toBe(1);
    expect(link.udpError).toBe(false);
  });

  it('every ADIF it writes carries the QSO number sent in place of an empty exchange', async () => {
    const q = qso({ call: 'DL1AB', exchSent: '', serialSent: 42 });
    const payloads: string[] = [];
    for (const udpFormat of ['adif', 'wsjtx'] as const) {
      const w = world({ udpFormat });
      const link = w.store();
      link.sendUdp(q);
      await until(() => link.udpStatus !== '' && w.sent.length === (udpFormat === 'adif' ? 1 : 2));
      await link.writeAdif('Contest', [q]);
      payloads.push(...w.sent.filter((s) => s.args.wrap !== 'wsjtx_qso').map((s) => String(s.args.payload ?? s.args.content)));
    }
    // The UDP record, the copy, Logged ADIF and the copy again.
    expect(payloads).toHaveLength(4);
    for (const p of payloads) expect(p).toContain('<STX_STRING:3>042 <STX:2>42 ');
  });

  it.each([
    ['the first', 'udp_send:wsjtx_qso', 'qso: bad'],
    ['the second', 'udp_send:wsjtx_adif', 'qso: bad'],
  ])('shows the failure of %s send of the WSJT-X pair', async (_which, key, why) => {
    const w = world({ udpFormat: 'wsjtx' });
    w.failing.set(key, why);
    const link = w.store();
    link.sendUdp(qso());
    await until(() => w.sent.length === 2 && link.udpStatus !== '');
    expect([link.udpStatus, link.udpError]).toEqual([why, true]);
  });

  it('tests each format also while UDP output is off', async () => {
    const w = world({ udpEnabled: false });
    const link = w.store();
    for (const format of ['adif', 'n1mm', 'wsjtx'] as const) {
      w.settings.udpFormat = format;
      await link.testUdp();
    }
    expect(w.sent.map((s) => s.args.wrap)).toEqual([null, null, 'wsjtx_heartbeat']);
    expect(w.sent.map((s) => s.args.payload)).toEqual([UDP_TEST_ADIF, expect.stringContaining('\n<AppInfo>\n'), '']);
    w.failing.set('udp_send', 'UDP port not set');
    await link.testUdp();
    expect([link.udpStatus, link.udpError]).toEqual(['UDP port not set', true]);
  });
});

describe('live status', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const live = (over: Partial<LiveStatus> = {}): LiveStatus => ({
    freqHz: 14_080_000,
    call: '',
    rstSent: '599',
    transmitting: false,
    txEnabled: false,
    myCall: 'IK2ABC',
    myGrid: 'JN45',
    ...over,
  });
  /** Runs a send to its end while the fake clock moves on. */
  const finish = async (p: Promise<void>) => {
    await vi.advanceTimersByTimeAsync(20);
    await p;
  };
  const sends = (w: ReturnType<typeof world>) => w.sent.map((s) => (s.args.wrap as string | null) ?? (s.args.payload as string).split('\n')[1]);

  it('sends a WSJT-X Status 250 ms after a change, and again only after another change', async () => {
    const w = world({ udpFormat: 'wsjtx' });
    const link = w.store();
    link.pushLive(live());
    await vi.advanceTimersByTimeAsync(249);
    expect(w.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    expect(sends(w)).toEqual(['wsjtx_status']);
    link.pushLive(live());
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.sent).toHaveLength(1);
    w.settings.udpPort = 2238;
    link.pushLive(live());
    await vi.advanceTimersByTimeAsync(260);
    expect(w.sent.map((s) => s.args.port)).toEqual([2333, 2238]);
  });

  it('repeats Heartbeat and Status on the tick, and sends nothing in the ADIF format', async () => {
    const w = world({ udpFormat: 'wsjtx' });
    const link = w.store();
    await finish(link.tickLive());
    expect(w.sent).toEqual([]);
    link.pushLive(live());
    await vi.advanceTimersByTimeAsync(300);
    await finish(link.tickLive());
    expect(sends(w)).toEqual(['wsjtx_status', 'wsjtx_heartbeat', 'wsjtx_status']);
    w.settings.udpFormat = 'adif';
    link.pushLive(live({ call: 'DL1AB' }));
    await finish(link.tickLive());
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.sent).toHaveLength(3);
    expect(link.liveKey).toBe('');
    w.settings.udpFormat = 'wsjtx';
    link.pushLive(live({ call: 'DL1AB' }));
    await vi.advanceTimersByTimeAsync(300);
    expect(sends(w).at(-1)).toBe('wsjtx_status');
  });

  it('sends N1MM+ RadioInfo, and lookupinfo once per new call of 3 characters or more', async () => {
    const w = world({ udpFormat: 'n1mm' });
    const link = w.store();
    link.pushLive(live({ call: 'DL' }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(sends(w)).toEqual(['<RadioInfo>']);
    link.pushLive(live({ call: 'DL1' }));
    link.pushLive(live({ call: 'DL1A' }));
    await vi.advanceTimersByTimeAsync(699);
    expect(sends(w)).toEqual(['<RadioInfo>', '<RadioInfo>']);
    await vi.advanceTimersByTimeAsync(10);
    expect(sends(w)).toEqual(['<RadioInfo>', '<RadioInfo>', '<lookupinfo>']);
    expect(w.sent[2].args.payload).toContain('<call>DL1A</call>');
    link.pushLive(live({ call: 'DL1A', transmitting: true }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(sends(w).filter((s) => s === '<lookupinfo>')).toHaveLength(1);
    link.pushLive(live({ call: '' }));
    link.pushLive(live({ call: 'DL1A' }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(sends(w).filter((s) => s === '<lookupinfo>')).toHaveLength(2);
    await finish(link.tickLive());
    expect(sends(w).at(-1)).toBe('<RadioInfo>');
  });

  it('a look-up still waiting when the format changes never reaches the new peer', async () => {
    const w = world({ udpFormat: 'n1mm' });
    const link = w.store();
    link.pushLive(live({ call: 'DL1AB' }));
    await vi.advanceTimersByTimeAsync(300);
    w.settings.udpFormat = 'wsjtx';
    link.pushLive(live({ call: 'DL1AB' }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(sends(w)).toEqual(['<RadioInfo>', 'wsjtx_status']);
  });

  it('shows a failed live send until a live send succeeds, without a success text', async () => {
    const w = world({ udpFormat: 'wsjtx' });
    const link = w.store();
    link.pushLive(live());
    w.failing.set('udp_send', 'UDP send to 127.0.0.1:2333: refused');
    await vi.advanceTimersByTimeAsync(300);
    expect([link.udpStatus, link.udpError]).toEqual(['UDP send to 127.0.0.1:2333: refused', true]);
    w.failing.clear();
    await finish(link.tickLive());
    expect([link.udpStatus, link.udpError]).toEqual(['', false]);
    await finish(link.testUdp());
    await finish(link.tickLive());
    expect(link.udpStatus).toBe('sent to 127.0.0.1:2333');
  });
});

describe('the automatic ADIF copy', () => {
  const log = (n: number) => Array.from({ length: n }, (_, i) => qso({ call: `K${i}X` }));
  const writes = (w: ReturnType<typeof world>) => w.sent.filter((s) => s.cmd.startsWith('adif_')).map((s) => s.cmd);

  it('appends up to 20 added QSOs and rewrites for anything else', async () => {
    const w = world();
    const link = w.store();
    let list: readonly Qso[] = log(3);
    await link.writeAdif('Contest', list);
    expect(link.adifPath).toBe('/docs/ZUV-RTTY/Contest.adi');
    const first = w.sent.at(-1)!.args;
    expect(first).toMatchObject({ folder: null, name: 'Contest' });
    expect((first.content as string).split('\n').length).toBe(6 + 3 + 1);

    list = [...list, qso({ call: 'NEW1' })];
    await link.writeAdif('Contest', list);
    expect(w.sent.at(-1)!.args).toEqual({ path: link.adifPath, record: adifRecord(list[3], link.station()) + '\n' });

    list = list.slice(1);
    await link.writeAdif('Contest', list);
    list = [...list, ...log(21)];
    await link.writeAdif('Contest', list);
    list = [...list, ...log(20)];
    await link.writeAdif('Contest', list);
    expect(writes(w)).toEqual(['adif_write', 'adif_append', 'adif_write', 'adif_write', 'adif_append']);

    w.settings.adifFolder = ' /tmp/x ';
    list = [...list, qso()];
    await link.writeAdif('Contest', list);
    expect(w.sent.at(-1)).toMatchObject({ cmd: 'adif_write', args: { folder: ' /tmp/x ' } });
  });

  it('writes nothing after a restart with the log unchanged, but an edit made before the quit', async () => {
    const w = world();
    const list = log(5);
    await w.store().writeAdif('Contest', list);
    const again = w.store();
    await again.writeAdif('Contest', list);
    expect(writes(w)).toEqual(['adif_write']);
    expect([again.adifPath, again.adifError]).toEqual(['/docs/ZUV-RTTY/Contest.adi', null]);

    // An earlier QSO edited, then the program quit before the copy was written.
    const edited = [...list];
    edited[1] = { ...edited[1], name: 'HANS' };
    await w.store().writeAdif('Contest', edited);
    expect(writes(w)).toEqual(['adif_write', 'adif_write']);
    expect(w.sent.at(-1)!.args.content).toContain('<NAME:4>HANS');
  });

  it('keeps a failure shown until a write succeeds, and writes the edit that failed', async () => {
    const w = world();
    const link = w.store();
    const list = log(4);
    await link.writeAdif('Contest', list);
    const edited = [...list];
    edited[0] = { ...edited[0], note: 'changed' };
    w.failing.set('adif_write', 'write /docs/ZUV-RTTY/Contest.adi.tmp: No space left on device');
    await link.writeAdif('Contest', edited);
    expect(link.adifError).toBe('write /docs/ZUV-RTTY/Contest.adi.tmp: No space left on device');
    expect(w.events.at(-1)).toEqual(['zuv:adif-copy', { path: '/docs/ZUV-RTTY/Contest.adi', error: link.adifError }]);

    // The same list again, and the old list again: still failing, still shown.
    await link.writeAdif('Contest', edited);
    await link.writeAdif('Contest', list);
    expect(link.adifError).not.toBeNull();
    expect(writes(w)).toEqual(['adif_write', 'adif_write', 'adif_write', 'adif_write']);

    w.failing.clear();
    await link.writeAdif('Contest', edited);
    expect(link.adifError).toBeNull();
    expect(w.sent.at(-1)!.args.content).toContain('<COMMENT:7>changed');
    const stored = JSON.parse(w.storage.get(ADIF_WRITTEN_KEY)!);
    expect(stored.path).toBe('/docs/ZUV-RTTY/Contest.adi');

    // A later restart finds the file current.
    await w.store().writeAdif('Contest', edited);
    expect(writes(w)).toHaveLength(5);
  });

  it('falls back to a rewrite when an append fails', async () => {
    const w = world();
    const link = w.store();
    const list = log(2);
    await link.writeAdif('Contest', list);
    w.failing.set('adif_append', 'write x: refused');
    await link.writeAdif('Contest', [...list, qso()]);
    expect(writes(w)).toEqual(['adif_write', 'adif_append', 'adif_write']);
    expect(link.adifError).toBeNull();
  });

  it('rewrites when new country data change the records', async () => {
    const w = world();
    let data = { v: 1 };
    w.deps.countryData = () => data;
    w.deps.lookup = () => (data.v === 2 ? { entity: { name: 'Italy', prefix: 'I' }, cont: 'EU', cq: 15, itu: 28 } : null);
    const list = log(2);
    await w.store().writeAdif('Contest', list);
    data = { v: 2 };
    await w.store().writeAdif('Contest', list);
    expect(writes(w)).toEqual(['adif_write', 'adif_write']);
    expect(w.sent.at(-1)!.args.content).toContain('<COUNTRY:5>Italy');
  });

  it('rewrites when a QSO is added just as new country data arrive, and a restart finds the file current', async () => {
    const w = world();
    let data = { v: 1 };
    w.deps.countryData = () => data;
    w.deps.lookup = () => (data.v === 2 ? { entity: { name: 'Italy', prefix: 'I' }, cont: 'EU', cq: 15, itu: 28 } : null);
    const link = w.store();
    const list = log(2);
    await link.writeAdif('Contest', list);
    data = { v: 2 };
    const more = [...list, qso({ call: 'I2XYZ' })];
    await link.writeAdif('Contest', more);
    expect(writes(w)).toEqual(['adif_write', 'adif_write']);
    expect((w.sent.at(-1)!.args.content as string).match(/<COUNTRY:5>Italy/g)).toHaveLength(3);
    await w.store().writeAdif('Contest', more);
    expect(writes(w)).toHaveLength(2);
  });

  // A log of a few thousand QSOs here stands for one of 250 000, whose copy (some 70 MB) no single
  // message may carry and the page should not hold whole.
  describe('a copy longer than one part', () => {
    const created = /<CREATED_TIMESTAMP:15>[0-9 ]+\n/;
    const adifWrites = (w: ReturnType<typeof world>) => w.sent.filter((s) => s.cmd === 'adif_write').map((s) => s.args);
    const order = (parts: Record<string, unknown>[]) => parts.map(({ continued, more }) => [continued ?? false, more ?? false]);

    it('goes in parts of about one part size each, which make the whole file, the last one marked as the last', async () => {
      const w = world();
      const link = w.store();
      const list = log(6000);
      await link.writeAdif('Contest', list);
      const parts = adifWrites(w);
      expect(parts.length).toBeGreaterThanOrEqual(3);
      expect(order(parts)).toEqual([[false, true], ...parts.slice(2).map(() => [true, true]), [true, false]]);
      const longest = Math.max(...list.map((q) => adifRecord(q, link.station()).length + 1));
      for (const p of parts) {
        expect(p).toMatchObject({ folder: null, name: 'Contest' });
        expect((p.content as string).length).toBeLessThan(PART_CHARS + longest);
      }
      const whole = parts.map((p) => p.content as string).join('');
      expect(whole.replace(created, '')).toBe(adifFileText(list, (q) => adifRecord(q, link.station())).replace(created, ''));
      expect([link.adifPath, link.adifError]).toEqual(['/docs/ZUV-RTTY/Contest.adi', null]);
    });

    it('that fails shows its error, and the next write starts again from the first part', async () => {
      const w = world();
      const invoke = w.deps.invoke!;
      let written = 0;
      w.deps.invoke = async (cmd, args) => {
        const reply = await invoke(cmd, args);
        if (cmd === 'adif_write' && ++written === 2) throw 'write /docs/ZUV-RTTY/Contest.adi.tmp.Xy12Ab: No space left on device';
        return reply;
      };
      const link = w.store();
      const list = log(6000);
      await link.writeAdif('Contest', list);
      expect(link.adifError).toBe('write /docs/ZUV-RTTY/Contest.adi.tmp.Xy12Ab: No space left on device');
      expect(order(adifWrites(w))).toEqual([[false, true], [true, true]]);

      await link.writeAdif('Contest', list);
      expect(order(adifWrites(w).slice(2))[0]).toEqual([false, true]);
      expect(order(adifWrites(w)).at(-1)).toEqual([true, false]);
      expect(link.adifError).toBeNull();
    });
  });

  it('writes 800 ms after the last change, with the latest list', async () => {
    vi.useFakeTimers();
    try {
      const w = world();
      const link = w.store();
      link.scheduleAdif('Contest', log(1));
      await vi.advanceTimersByTimeAsync(500);
      link.scheduleAdif('Contest', log(2));
      await vi.advanceTimersByTimeAsync(799);
      expect(writes(w)).toEqual([]);
      await vi.advanceTimersByTimeAsync(20);
      expect(writes(w)).toEqual(['adif_write']);
      expect((w.sent[0].args.content as string).match(/<EOR>/g)).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
