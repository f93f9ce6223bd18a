import { describe, expect, it } from 'vitest';
import type { RecStartArgs } from '../ipc/bridge';
import type { RecorderStatus } from '../ipc/types';
import { EMPTY_RIG } from './rigView.svelte';
import { RecorderStore, type RecorderDeps } from './recorder.svelte';

const status = (over: Partial<RecorderStatus> = {}): RecorderStatus => ({
  active: true,
  elapsed: 0,
  seconds: 180,
  stem: 'stem',
  dir: '/rec/2026-01-17/20m',
  iq: false,
  iqOk: false,
  dropped: 0,
  iqFull: false,
  error: '',
  saving: false,
  ...over,
});

function fake(over: Partial<RecorderDeps> = {}) {
  const calls: string[] = [];
  const started: RecStartArgs[] = [];
  let emit: (s: RecorderStatus) => void = () => {};
  const settings = { recFolder: '', squelch: 65, rxMode: 'both', setRecFolder: (f: string) => void (settings.recFolder = f.trim()) };
  const deps: Partial<RecorderDeps> = {
    start: async (a) => {
      started.push(a);
      return status({ seconds: a.seconds, iq: a.iq });
    },
    stop: async () => {
      calls.push('stop');
      return status({ active: false, elapsed: 42 });
    },
    status: async () => null,
    openFolder: async (folder, last) => void calls.push(`open ${folder} ${last}`),
    onState: async (h) => {
      emit = h;
      calls.push('listen');
    },
    pickFolder: async () => null,
    filter: () => ({ width: 0, splitMode: false }),
    tones: () => ({ markHz: 2125, spaceHz: 2295, shiftHz: 170, baud: 45.45, reverse: false }),
    settings: () => settings,
    ...over,
  };
  return { store: new RecorderStore(deps), calls, started, settings, emit: (s: RecorderStatus) => emit(s) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('RecorderStore', () => {
  it('starts 10 minutes with I/Q, counts down from the events and stops by the button', async () => {
    const f = fake();
    f.store.minutes = 10;
    f.store.iq = true;
    await f.store.toggle({ ...EMPTY_RIG, freq: 14080000, mode: 'digl', filter_lo: -3000, filter_hi: -200 });
    expect(f.started).toHaveLength(1);
    expect(f.started[0]).toMatchObject({ folder: null, band: '20m', parts: ['14080.0', 'DIGL', 'USER2800'], seconds: 600, iq: true });
    expect(f.store.active).toBe(true);
    expect(f.store.left).toBe(600);
    f.emit(status({ seconds: 600, elapsed: 7 }));
    expect(f.store.left).toBe(593);
    await f.store.toggle(EMPTY_RIG);
    expect(f.calls).toContain('stop');
    expect(f.store.active).toBe(false);
    expect(f.started).toHaveLength(1);
  });

  it('registers its listener once, however often it is initialised', async () => {
    const f = fake();
    f.store.init();
    f.store.init();
    await f.store.toggle(EMPTY_RIG);
    expect(f.calls.filter((c) => c === 'listen')).toHaveLength(1);
  });

  it('after a reload it learns the running recording from the back end and can stop it', async () => {
    const f = fake({ status: async () => status({ elapsed: 20 }) });
    f.store.init();
    await settle();
    expect(f.store.active).toBe(true);
    expect(f.store.left).toBe(160);
    await f.store.toggle(EMPTY_RIG);
    expect(f.calls).toContain('stop');
  });

  it('"already recording" shows the text and takes the back end\'s recording, so REC stops it next', async () => {
    let running: RecorderStatus | null = null;
    const f = fake({
      start: async () => {
        throw 'already recording';
      },
      status: async () => running,
    });
    f.store.init();
    await settle();
    expect(f.store.state).toBeNull();
    running = status({ elapsed: 3 });
    await f.store.toggle(EMPTY_RIG);
    expect(f.store.error).toBe('already recording');
    expect(f.store.active).toBe(true);
    await f.store.toggle(EMPTY_RIG);
    expect(f.store.error).toBe('');
    expect(f.calls).toContain('stop');
  });

  it('a failed start keeps the state and shows the back end\'s text unchanged', async () => {
    const f = fake({
      start: async () => {
        throw 'cannot create /nope/2026-01-17/20m: Permission denied';
      },
    });
    await f.store.toggle(EMPTY_RIG);
    expect(f.store.state).toBeNull();
    expect(f.store.error).toBe('cannot create /nope/2026-01-17/20m: Permission denied');
  });

  it('opens the last recording\'s folder, and puts a failure in the message', async () => {
    const f = fake();
    await f.store.openFolder();
    expect(f.calls.at(-1)).toBe('open null null');
    f.settings.recFolder = '/data/rec';
    await f.store.toggle(EMPTY_RIG);
    await f.store.openFolder();
    expect(f.calls.at(-1)).toBe('open /data/rec /rec/2026-01-17/20m');
    const g = fake({
      openFolder: async () => {
        throw 'No such file or directory';
      },
    });
    await g.store.openFolder();
    expect(g.store.error).toBe('No such file or directory');
  });

  it.each([
    ['  /data/my rec  ', '/data/my rec'],
    [null, ''],
    ['   ', ''],
    [['/a', '/b'], ''],
  ])('a picked folder %j is stored as %j', async (picked, stored) => {
    const f = fake({ pickFolder: async () => picked });
    await f.store.chooseFolder();
    expect(f.settings.recFolder).toBe(stored);
  });
});
