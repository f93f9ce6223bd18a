import { describe, expect, it, vi } from 'vitest';
import { CallHistoryStore, type CallHistoryDeps } from './callHistory.svelte';
import { CountryFileParser } from '../cty/countryFileParser';
import { contestById } from '../callhistory/contestTable';

const CTY = CountryFileParser.parse(
  [
    'United States of America: 05: 08: NA: 0: 0: 0: K:\n    K,W,N,AA;',
    'Canada: 05: 09: NA: 0: 0: 0: VE:\n    VE,VA;',
    'Fed. Rep. of Germany: 14: 28: EU: 0: 0: 0: DL:\n    DL,DK;',
    'Spain: 14: 37: EU: 0: 0: 0: EA:\n    EA;',
    'Japan: 25: 45: AS: 0: 0: 0: JA:\n    JA;',
  ].join('\n'),
);

const FILES: Record<string, string> = {
  'CQWWRTTY-QB9TLM-2026-11-20.txt': [
    '# Contest: CQWWRTTY',
    '!!Order!!,Call,Name,State,UserText,',
    'K6ABC,BOB,NY,',
    'W1XYZ,JOE,,',
    'VE3ABC,AL,ON,',
    'DL1ABC,KARL,BY,',
    'Q1ABC,ZED,ZZ,',
  ].join('\r\n'),
  'EARTTY.txt': '!!Order!!,Call,Exch1,\r\nEA1ABC,LU,\r\n',
  'WWDIGI-x.txt': '!!Order!!,Call,Name,Loc1,\nJA1ZLO,HIRO,PM95\n',
  'MAKRORTTY-x.txt': '!!Order!!,Call,Name,Loc1,\nDL1ABC,KARL,JN58\n',
  'JARLWWRTTY-x.txt': '!!Order!!,Call,Exch1,\nJA1ZLO,25\n',
  'SPDXRTTY-x.txt': '!!Order!!,Call,Exch1,\nSP5ABC,MA\n',
  'RUSDXRTTY-x.txt': '!!Order!!,Call,Name,Exch1,UserText,\nRA3ABC,IGOR,MA,\n',
  'ARIDXRTTY-x.txt': '!!Order!!,Call,Sect,\nI2XYZ,MI,\nIK0ABC/P,RM,\n',
  'NAMES-QB9TLM.txt': '!!Order!!,Call,Name,UserText,\nDL1ABC, karl ,\nK6ABC,,\n',
};

function world(over: Partial<CallHistoryDeps> = {}) {
  const settings = {
    activeContest: '',
    contestFiles: {} as Record<string, string>,
    contestColumns: {} as Record<string, string>,
    namesFile: null as string | null,
    adifFolder: '',
  };
  const files = new Map(Object.entries(FILES).map(([name, text]) => [name, { text, mtimeMs: 1000 }]));
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const emitted: string[] = [];
  const handlers: (() => void)[] = [];
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>): Promise<any> => {
    calls.push([cmd, args]);
    switch (cmd) {
      case 'callhistory_dir':
        return args?.folder ? `${args.folder}/CALLHISTORY` : '/home/op/Documents/ZUV-RTTY/CALLHISTORY';
      case 'callhistory_list':
        return [...files.keys()].sort((a, b) => a.toUpperCase().localeCompare(b.toUpperCase())).map((name) => ({ name, size: 1, mtimeMs: files.get(name)!.mtimeMs }));
      case 'callhistory_read':
        if (!files.has(String(args?.name))) throw `${args?.dir}/${args?.name}: No such file or directory`;
        return files.get(String(args?.name))!.text;
      case 'callhistory_download':
        if (args?.id === 'SPDXRTTY') throw 'file not yet available on the site';
        files.set(`${args?.id}.txt`, { text: '!!Order!!,Call,Exch1\nW1AW,5\n', mtimeMs: 2000 });
        return `${args?.id}.txt`;
      default:
        return null;
    }
  });
  const store = new CallHistoryStore({
    invoke: invoke as CallHistoryDeps['invoke'],
    emit: async (event) => void emitted.push(event),
    listen: async (_event, handler) => {
      handlers.push(handler);
      return () => {};
    },
    settings: () => settings,
    setContestFile: (contest, file) => {
      const columns = { ...settings.contestColumns };
      delete columns[contest];
      settings.contestColumns = columns;
      settings.contestFiles = { ...settings.contestFiles, [contest]: file };
    },
    lookup: (call) => CTY.lookup(call),
    pick: (_it, en) => en,
    ...over,
  });
  return { store, settings, files, calls, emitted, handlers, invoke };
}

describe('suggest', () => {
  const cq = 'CQ WW RTTY DX · BIGCTY (CQ zone)';
  const cqFile = 'CQWWRTTY-QB9TLM-2026-11-20.txt (State)';
  const cases: [string, string, string | null, string?][] = [
    // contest, call, value, source
    ['CQWWRTTY', 'K6ABC', '5 NY', `${cq} + ${cqFile}`], // the state's zone, not the call area's
    ['CQWWRTTY', 'w1xyz', '5', cq], // no state in the file: the country file's zone
    ['CQWWRTTY', 'W7NEW', '3', cq], // not in the file: the call area's zone
    ['CQWWRTTY', 'VE3ABC', '4 ON', `${cq} + ${cqFile}`], // Canada: the call area's zone with the province
    ['CQWWRTTY', 'DL1ABC', '14', cq], // another entity: the zone alone, whatever the file says
    ['CQWWRTTY', 'Q1ABC', 'ZZ', `CQ WW RTTY DX · ${cqFile}`], // no country: the file's value
    ['CQWWRTTY', 'Q9XYZ', null],
    ['CQWWRTTY', 'K6', null],
    ['EARTTY', 'EA1ABC', 'LU', 'EA RTTY · EARTTY.txt (Exch1)'],
    ['EARTTY', 'EA5XYZ', null], // no zone fallback
    ['WWDIGI', 'JA1ZLO', 'PM95', 'World Wide Digi DX · WWDIGI-x.txt (Loc1)'],
    ['MAKRORTTY', 'DL1ABC', 'JN58', 'Makrothen RTTY · MAKRORTTY-x.txt (Loc1)'],
    ['JARLWWRTTY', 'JA1ZLO', '25', 'JARL World Wide RTTY · JARLWWRTTY-x.txt (Exch1)'],
    ['SPDXRTTY', 'sp5abc', 'MA', 'SP DX RTTY · SPDXRTTY-x.txt (Exch1)'],
    ['RUSDXRTTY', 'RA3ABC', 'MA', 'Russian DX (RDXC) · RUSDXRTTY-x.txt (Exch1)'],
    ['ARIDXRTTY', 'I2XYZ', 'MI', 'ARI International DX · ARIDXRTTY-x.txt (Sect)'],
    ['ARIDXRTTY', 'IK0ABC/P', 'RM', 'ARI International DX · ARIDXRTTY-x.txt (Sect)'],
    ['ARIDXRTTY', 'I2XYZ/P', 'MI', 'ARI International DX · ARIDXRTTY-x.txt (Sect)'], // the home call's row
    ['', 'K6ABC', null], // no active contest
    ['NOSUCH', 'K6ABC', null],
  ];
  it.each(cases)('%s %s → %s', async (contest, call, value, source) => {
    const { store, settings } = world();
    settings.activeContest = contest;
    const s = await store.suggest(call);
    expect(s).toEqual(value === null ? null : { value, source });
  });

  it('speaks Italian', async () => {
    const { store, settings } = world({ pick: (it) => it });
    settings.activeContest = 'CQWWRTTY';
    expect(await store.suggest('K6ABC')).toEqual({
      value: '5 NY',
      source: 'CQ WW RTTY DX · BIGCTY (zona CQ) + CQWWRTTY-QB9TLM-2026-11-20.txt (State)',
    });
  });

  it("uses the operator's column, and without a file the zone alone", async () => {
    const { store, settings } = world();
    settings.activeContest = 'CQWWRTTY';
    settings.contestColumns = { CQWWRTTY: 'name' };
    expect((await store.suggest('K6ABC'))?.value).toBe('3 BOB'); // not a state: the call area's zone
    settings.contestFiles = { CQWWRTTY: '' };
    expect(await store.suggest('K6ABC')).toEqual({ value: '3', source: 'CQ WW RTTY DX · BIGCTY (CQ zone)' });
    // A chosen file that was deleted: the automatic choice again.
    settings.contestFiles = { CQWWRTTY: 'gone.txt' };
    settings.contestColumns = {};
    expect((await store.suggest('K6ABC'))?.value).toBe('5 NY');
  });

  it('without a country file, proposes the file value or nothing', async () => {
    const { store, settings } = world({ lookup: () => null });
    settings.activeContest = 'CQWWRTTY';
    expect((await store.suggest('K6ABC'))?.value).toBe('NY');
    expect(await store.suggest('W1XYZ')).toBeNull();
  });

  it('treats a file it cannot read as no file', async () => {
    const { store, settings, files } = world();
    settings.activeContest = 'EARTTY';
    await store.init();
    files.delete('EARTTY.txt');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await store.suggest('EA1ABC')).toBeNull();
  });
});

describe('nameOf', () => {
  it('takes the Name column of the names file, for any contest or none', async () => {
    const { store, settings } = world();
    expect(await store.nameOf('dl1abc')).toBe('KARL');
    expect(await store.nameOf('K6ABC')).toBeNull(); // empty in the names file
    expect(await store.nameOf('DL')).toBeNull();
    settings.namesFile = 'CQWWRTTY-QB9TLM-2026-11-20.txt';
    expect(await store.nameOf('K6ABC')).toBe('BOB');
    settings.namesFile = 'deleted.txt';
    expect(await store.nameOf('DL1ABC')).toBeNull(); // no automatic choice in its place
    settings.namesFile = '';
    expect(await store.nameOf('DL1ABC')).toBeNull();
  });
});

describe('files and folder', () => {
  it('reads a file once per modification time, one read for concurrent loads', async () => {
    const { store, calls, files } = world();
    await store.init();
    const [a, b] = await Promise.all([store.load('EARTTY.txt'), store.load('EARTTY.txt')]);
    expect(a).toBe(b);
    expect(await store.load('EARTTY.txt')).toBe(a);
    expect(calls.filter(([c]) => c === 'callhistory_read')).toHaveLength(1);
    files.set('EARTTY.txt', { text: '!!Order!!,Call,Exch1\nEA2AAA,BI\n', mtimeMs: 5000 });
    expect(store.cached('EARTTY.txt')).toBe(a); // listed time unchanged
    await store.refresh();
    expect(store.cached('EARTTY.txt')).toBeNull();
    expect((await store.load('EARTTY.txt'))?.get('EA2AAA', 'Exch1')).toBe('BI');
    expect(await store.load('missing.txt')).toBeNull();
  });

  it('passes the ADIF folder for the CALLHISTORY folder; a failed refresh keeps the earlier list', async () => {
    const { store, settings, invoke } = world();
    settings.adifFolder = '/data/contest';
    await store.init();
    expect(store.dir).toBe('/data/contest/CALLHISTORY');
    const before = store.files;
    invoke.mockImplementationOnce(async () => '/x/CALLHISTORY').mockImplementationOnce(async () => {
      throw '/x/CALLHISTORY: Permission denied';
    });
    await store.refresh();
    expect(store.error).toBe('/x/CALLHISTORY: Permission denied');
    expect(store.dir).toBe('/x/CALLHISTORY');
    expect(store.files).toBe(before);
  });

  it('chooses files automatically by contest id and NAMES', async () => {
    const { store } = world();
    await store.init();
    expect(store.fileFor(contestById('CQWWRTTY')!)).toBe('CQWWRTTY-QB9TLM-2026-11-20.txt');
    expect(store.namesFile()).toBe('NAMES-QB9TLM.txt');
  });

  it('downloads into the folder, makes every window read its list and the new file the contest\'s', async () => {
    const { store, settings, emitted, handlers } = world();
    const name = await store.download(contestById('JARLWWRTTY')!);
    expect(name).toBe('JARLWWRTTY.txt');
    expect(settings.contestFiles.JARLWWRTTY).toBe('JARLWWRTTY.txt');
    expect(emitted).toEqual(['zuv:callhistory-changed']);
    expect(store.files.some((f) => f.name === 'JARLWWRTTY.txt')).toBe(true);
    expect(handlers).toHaveLength(1); // initialised: follows the other windows
    await expect(store.download(contestById('SPDXRTTY')!)).rejects.toBe('file not yet available on the site');
  });

  it('fails a download without a folder with its own error', async () => {
    const { store } = world({
      invoke: (async () => {
        throw 'documents folder: not found';
      }) as CallHistoryDeps['invoke'],
    });
    await expect(store.download(contestById('EARTTY')!)).rejects.toThrow('documents folder: not found');
  });
});
