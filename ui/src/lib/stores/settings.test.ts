// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SettingsStore, type SettingsDeps } from './settings.svelte';
import { SETTINGS_KEY } from '../settings/defaults';

/** A stand-in for the program: one local storage and one event bus shared by the windows. */
class Program {
  data = new Map<string, string>();
  failWrites = false;
  failReads = false;
  listeners: { label: string; event: string; handler: (e: { payload: unknown }) => void }[] = [];
  emitted: [string, unknown][] = [];
  invoked: [string, unknown][] = [];
  password = '';

  storage = {
    getItem: (k: string) => {
      if (this.failReads) throw new Error('storage is gone');
      return this.data.get(k) ?? null;
    },
    setItem: (k: string, v: string) => {
      if (this.failWrites) throw new Error('quota exceeded');
      this.data.set(k, v);
    },
  } as unknown as Storage;

  window(label: string): SettingsStore {
    let n = 0;
    const deps: SettingsDeps = {
      storage: () => this.storage,
      label: () => label,
      newId: () => `op-${label}-${++n}`,
      emit: async (event, payload) => {
        this.emitted.push([event, payload]);
        for (const l of this.listeners) if (l.event === event) l.handler({ payload });
      },
      listen: async (event, handler) => {
        this.listeners.push({ label, event, handler });
        return () => {};
      },
      invoke: async (cmd, args) => {
        this.invoked.push([cmd, args]);
        if (cmd === 'cluster_password_get') return { password: this.password, persistent: false };
        if (cmd === 'cluster_password_set') {
          this.password = String((args as { password: string }).password);
          return { persistent: false };
        }
        return null;
      },
    };
    return new SettingsStore(deps);
  }

  stored(): Record<string, unknown> {
    return JSON.parse(this.data.get(SETTINGS_KEY) ?? 'null');
  }
}

const settle = () => new Promise((r) => setTimeout(r, 0));

let errors: unknown[][];
beforeEach(() => {
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...a) => void errors.push(a));
});
afterEach(() => vi.restoreAllMocks());

describe('setters', () => {
  it('normalise, change the field and save the whole object', async () => {
    const p = new Program();
    const s = p.window('settings');
    s.load();
    s.setTxDelay(33);
    expect(s.txDelay).toBe(35);
    expect(p.stored().txDelay).toBe(35);
    s.setTxLevel(55.4, false);
    expect(s.txLevel).toBe(55);
    expect(p.stored().txLevel).toBe(100);
    s.setSquelch(42.6);
    expect(p.stored().squelch).toBe(43);
    s.setUdpPort(70000);
    expect(s.udpPort).toBe(2333);
    s.setUdpFormat('n1mm');
    expect([s.udpFormat, s.udpPort]).toEqual(['n1mm', 12060]);
    s.setUdpPort(5000);
    s.setUdpFormat('wsjtx');
    expect([s.udpFormat, s.udpPort]).toEqual(['wsjtx', 5000]);
    s.setAutoCqKey('F13');
    expect(s.autoCqKey).toBe('F1');
    s.setAutoCqKey('CF3');
    expect(p.stored().autoCqKey).toBe('CF3');
    await settle();
    expect(p.emitted.filter(([e]) => e === 'zuv:settings-saved').every(([, l]) => l === 'settings')).toBe(true);
  });

  it('the TCI address: trimmed; empty or unchanged saves nothing', () => {
    const p = new Program();
    const s = p.window('main');
    s.load();
    s.setTciUrl('  ');
    s.setTciUrl('ws://127.0.0.1:50001');
    expect(p.data.has(SETTINGS_KEY)).toBe(false);
    s.setTciUrl(' ws://10.1.1.1:40001 ');
    expect(p.stored().tciUrl).toBe('ws://10.1.1.1:40001');
  });

  it('exchange steps only while it is a serial', () => {
    const p = new Program();
    const s = p.window('main');
    s.load();
    s.setExch('009');
    s.stepExch(1);
    expect(s.exch).toBe('010');
    s.setExchFix(true);
    s.stepExch(1);
    expect(s.exch).toBe('010');
  });

  it('fonts: A+ from the default size, A− stops at 8', () => {
    const p = new Program();
    const s = p.window('main');
    s.load();
    s.bumpFont('decoder', 1);
    expect(s.fonts.decoder.size).toBe(15);
    s.setFont('log', { size: 8 });
    s.bumpFont('log', -1);
    expect(s.fonts.log.size).toBe(8);
    s.bumpFont('other', 1);
    expect((s.fonts as Record<string, { size: number }>).other.size).toBe(14);
    expect(s.fontStyle('decoder')).toBe('--win-size: 15px');
  });

  it('skimmer edges: rounded to 0.1 kHz, a value of 0 or an unknown band changes nothing', () => {
    const p = new Program();
    const s = p.window('settings');
    s.load();
    const before = s.skimSegs;
    s.setSkimEdge('20m', 50, 0, 14070.04);
    expect(s.skimSegs['20m']['50']).toEqual([14070, 14120]);
    expect(s.skimSegs).not.toBe(before);
    s.setSkimEdge('20m', '50', 1, 14119.96);
    expect(s.skimSegs['20m']['50']).toEqual([14070, 14120]);
    s.setSkimEdge('20m', 50, 1, 14130.26);
    expect(s.skimSegHz('20m', 50)).toEqual([14070000, 14130300]);
    s.setSkimEdge('20m', 50, 0, 0);
    s.setSkimEdge('6m', 50, 0, 50100);
    expect(s.skimSegs['20m']['50'][0]).toBe(14070);
    s.resetSkimSegs();
    expect(s.skimSegs['20m']['50']).toEqual([14070, 14120]);
  });

  it('log columns follow the current set', () => {
    const p = new Program();
    const s = p.window('log');
    s.load();
    s.toggleCol('note');
    expect(s.showCol('note')).toBe(false);
    expect(s.logColSets.general).not.toContain('note');
    s.selectLogColSet('contest');
    expect(s.logCols).toContain('exchRcvd');
    s.selectLogColSet('general');
    expect(s.logCols).not.toContain('note');
    s.resetLogColSet();
    expect(s.logCols).toContain('note');
    expect(p.stored().logColSet).toBe('general');
  });

  it('contest files clear the column choice of their contest', () => {
    const p = new Program();
    const s = p.window('settings');
    s.load();
    s.setContestColumn('cqww', 'CQZ');
    s.setContestColumn('wae', 'NAME');
    s.setContestFile('cqww', 'CQWW.txt');
    expect(s.contestColumns).toEqual({ wae: 'NAME' });
    expect(p.stored().contestFiles).toEqual({ cqww: 'CQWW.txt' });
  });
});

describe('operators', () => {
  it('station setters copy the four fields into the active operator', () => {
    const p = new Program();
    const s = p.window('settings');
    s.load();
    s.setMyCall('ik2abc/p');
    s.setMyGrid('jn45xx12');
    expect(s.operators[0]).toMatchObject({ call: 'IK2ABC/P', grid: 'JN45XX' });
    expect(p.stored().operators).toEqual([{ id: 'op-settings-1', call: 'IK2ABC/P', name: '', qth: '', grid: 'JN45XX' }]);
  });

  it('adding, editing another, selecting and removing', () => {
    const p = new Program();
    const s = p.window('settings');
    s.load();
    s.setMyCall('I2AAA');
    const first = s.activeOperatorId;
    s.addOperator();
    expect(s.myCall).toBe('');
    expect(s.operators).toHaveLength(2);
    s.updateOperator(first, 'name', 'mario9');
    expect(s.operators[0].name).toBe('MARIO');
    expect(s.myName).toBe('');
    s.updateOperator(s.activeOperatorId, 'call', 'i2bbb');
    expect(s.myCall).toBe('I2BBB');
    expect(s.ownCalls).toEqual(['I2BBB', 'I2AAA']);
    s.selectOperator('nobody');
    expect(s.myCall).toBe('I2BBB');
    s.removeOperator(s.activeOperatorId);
    expect(s.operators).toHaveLength(1);
    expect([s.activeOperatorId, s.myCall, s.myName]).toEqual([first, 'I2AAA', 'MARIO']);
    s.removeOperator(first);
    expect(s.operators).toHaveLength(1);
  });
});

describe('windows in step', () => {
  it('a save in one window reloads the others, not itself; the last save keeps every change it read', async () => {
    const p = new Program();
    const settings = p.window('settings');
    const main = p.window('main');
    for (const w of [settings, main]) {
      w.load();
      w.startSettingsSync();
    }
    const mainLoad = vi.spyOn(main, 'load');
    const settingsLoad = vi.spyOn(settings, 'load');
    settings.setMyCall('IK2ABC');
    await settle();
    expect(mainLoad).toHaveBeenCalledTimes(1);
    expect(settingsLoad).not.toHaveBeenCalled();
    expect(main.myCall).toBe('IK2ABC');
    // The main window's operator list is the saved one, so its next save keeps the call.
    main.setTxLevel(50);
    await settle();
    expect(settings.txLevel).toBe(50);
    expect(p.stored()).toMatchObject({ myCall: 'IK2ABC', txLevel: 50 });
    expect(settings.operators).toEqual(main.operators);
  });

  it('reloads on the storage event of the settings key only', () => {
    const p = new Program();
    const log = p.window('log');
    log.load();
    log.startSettingsSync();
    p.data.set(SETTINGS_KEY, JSON.stringify({ txLevel: 20 }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'zuv-rtty.lang', newValue: 'it' }));
    expect(log.txLevel).toBe(100);
    window.dispatchEvent(new StorageEvent('storage', { key: SETTINGS_KEY }));
    expect(log.txLevel).toBe(20);
  });

  it('a storage that cannot be read or written never stops the window', async () => {
    const p = new Program();
    p.failReads = true;
    const s = p.window('main');
    s.load();
    expect(s.loaded).toBe(true);
    expect(s.operators).toHaveLength(1);
    expect(errors.some((e) => e[0] === 'settings.load failed')).toBe(true);
    p.failWrites = true;
    s.setTxLevel(10);
    expect(s.txLevel).toBe(10);
    expect(errors.some((e) => e[0] === 'settings.save failed')).toBe(true);
    await settle();
    expect(p.emitted).toContainEqual(['zuv:settings-saved', 'main']);
  });
});

describe('the cluster password', () => {
  it('comes from the credential store, goes back there, and never into the stored object', async () => {
    const p = new Program();
    p.password = 'from-store';
    const s = p.window('settings');
    s.load();
    await settle();
    expect(s.cluster.password).toBe('from-store');
    s.setCluster({ password: 'new-one', host: 'cluster.example' });
    await settle();
    expect(p.password).toBe('new-one');
    expect(p.stored().cluster).toMatchObject({ host: 'cluster.example', password: '' });
    expect(p.data.get(SETTINGS_KEY)).not.toContain('new-one');
  });

  it('a clear-text password of an older object moves to the credential store; the main window scrubs the file', async () => {
    const p = new Program();
    p.data.set(SETTINGS_KEY, JSON.stringify({ cluster: { password: 'old-secret', host: 'h' } }));
    const settings = p.window('settings');
    settings.load();
    expect(settings.cluster.password).toBe('old-secret');
    await settle();
    expect(p.data.get(SETTINGS_KEY)).toContain('old-secret');
    const main = p.window('main');
    main.load();
    await settle();
    expect(p.password).toBe('old-secret');
    expect(p.data.get(SETTINGS_KEY)).not.toContain('old-secret');
    expect(p.stored().cluster).toMatchObject({ host: 'h', password: '' });
  });

  it('a slow read of the store does not undo a password typed meanwhile', async () => {
    const p = new Program();
    p.password = 'old';
    const s = p.window('settings');
    s.load();
    s.setCluster({ password: 'typed' });
    await settle();
    expect(s.cluster.password).toBe('typed');
  });
});
