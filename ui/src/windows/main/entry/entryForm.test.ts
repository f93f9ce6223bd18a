import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EntryForm, type EntryFormDeps } from './entryForm.svelte';
import { LogStore } from '../../../lib/stores/log.svelte';
import { SettingsStore } from '../../../lib/stores/settings.svelte';
import { EMPTY_RIG } from '../../../lib/stores/rigView.svelte';
import { QSO_KEYS, type LogOp, type Qso } from '../../../lib/log/records';
import type { TciRigState } from '../../../lib/ipc/types';
import { qso } from '../../../lib/log/testQsos';

const META = { id: 'log-1', name: 'Log 1', contestId: '', setupId: '', created: 1 };

interface World {
  form: EntryForm;
  log: LogStore;
  settings: SettingsStore;
  ops: LogOp[];
  freqs: [number, boolean][];
  udp: Qso[];
  autoCqStops: number;
  focused: string[];
  tones: { markHz: number; txMarkHz: number; split: boolean; setMark(hz: number): void };
  rig: TciRigState;
  splitUp: boolean;
}

interface WorldOptions {
  open?: boolean;
  qsos?: Qso[];
  scp?: (q: string) => Promise<unknown>;
  suggestExch?: EntryFormDeps['suggestExch'];
  suggestName?: EntryFormDeps['suggestName'];
}

function world(opts: WorldOptions = {}): World {
  const ops: LogOp[] = [];
  const log = new LogStore({
    invoke: async (cmd, args) => {
      if (cmd === 'log_op') ops.push((args as { op: LogOp }).op);
      return null;
    },
    emit: async () => {},
    listen: async () => () => {},
    label: () => 'main',
  });
  if (opts.open !== false) {
    log.apply({ meta: META, qsos: opts.qsos ?? [] }, false);
    log.loaded = true;
  }
  const data = new Map<string, string>();
  const settings = new SettingsStore({
    storage: () => ({ getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) }) as unknown as Storage,
    invoke: async () => null,
    emit: async () => {},
    listen: async () => () => {},
    label: () => 'main',
    newId: () => 'op-1',
  });
  settings.load();
  settings.setMyCall('ik2abc');
  const w = {
    log,
    settings,
    ops,
    freqs: [] as [number, boolean][],
    udp: [] as Qso[],
    autoCqStops: 0,
    focused: [] as string[],
    rig: { ...EMPTY_RIG, freq: 14_080_000, mode: 'digu' },
    splitUp: false,
    tones: {
      markHz: 2125,
      txMarkHz: 2125,
      get split() {
        return Math.abs(this.markHz - this.txMarkHz) > 2;
      },
      setMark(hz: number) {
        this.markHz = hz;
        this.txMarkHz = hz;
      },
    },
  } as Omit<World, 'form'>;
  let n = 0;
  const deps: EntryFormDeps = {
    log,
    settings,
    tones: w.tones,
    rig: () => w.rig,
    splitUp: () => w.splitUp,
    setFreq: async (hz, center) => void w.freqs.push([hz, center]),
    scpSearch: opts.scp ?? (async () => []),
    sendUdp: (q) => void w.udp.push(q),
    stopAutoCq: () => void w.autoCqStops++,
    country: () => null,
    suggestExch: opts.suggestExch ?? (async () => null),
    suggestName: opts.suggestName ?? (async () => null),
    now: () => 1_700_000_000_123,
    newId: () => `uuid-${++n}`,
  };
  const form = new EntryForm(deps);
  form.focus = (f) => void w.focused.push(f);
  return Object.assign(w, { form });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('logging', () => {
  it('builds the QSO from the form, logs it, raises the serial and clears the form', () => {
    const w = world();
    w.settings.selectLogColSet('general');
    w.settings.setExch('009');
    w.form.typeCall('dl1abc');
    Object.assign(w.form, { rstRcvd: ' 579 ', exchRcvd: ' too ', name: ' mario ', qth: 'roma', grid: 'jn 45 mq', note: ' nice sig ' });
    expect(w.form.logQso()).toBe(true);
    const q = w.log.qsos[0];
    expect(q).toEqual({
      id: 'uuid-1',
      ts: 1_700_000_000_123,
      call: 'DL1ABC',
      freqHz: 14_080_000,
      band: '20m',
      mode: 'RTTY',
      rstSent: '599',
      rstRcvd: '579',
      exchSent: '009',
      exchRcvd: 'TOO',
      serialSent: 1,
      note: 'nice sig',
      name: 'MARIO',
      qth: 'ROMA',
      operator: 'IK2ABC',
      grid: 'JN45MQ',
    });
    expect(Object.keys(q)).toEqual(QSO_KEYS.filter((k) => k in q));
    expect(w.settings.exch).toBe('010');
    expect(w.log.nextSerial).toBe(2);
    expect(w.udp).toEqual([q]);
    expect(w.form.notice).toEqual({ text: 'DL1ABC logged · 14.080.000 (dial)', error: false });
    expect([w.form.call, w.form.name, w.form.rstRcvd, w.form.exchRcvd]).toEqual(['', '', '599', '']);
    expect(w.focused.at(-1)).toBe('call');
    vi.advanceTimersByTime(3000);
    expect(w.form.notice).toBeNull();
  });

  it('with no log open says so, keeps the fields and leaves the serial alone', () => {
    const w = world({ open: false });
    w.settings.setExch('009');
    w.form.typeCall('DL1ABC');
    w.form.name = 'MARIO';
    expect(w.form.logQso()).toBe(false);
    expect(w.form.notice).toEqual({ text: 'No log is open: the QSO was not logged', error: true });
    expect([w.form.call, w.form.name, w.settings.exch, w.log.nextSerial]).toEqual(['DL1ABC', 'MARIO', '009', 1]);
    expect([w.ops, w.udp]).toEqual([[], []]);
  });

  it.each([
    ['999999', false, '', '999999', '1000000'],
    ['14', true, '', '14', '14'],
    ['', false, '', '', ''],
    ['15', false, 'CQWWRTTY', '15', '15'],
    ['05', false, 'CQWWRTTY', '05', '05'],
    ['15', false, 'EARTTY', '15', '16'],
  ])('exchange %j (fixed %j, contest %j) is sent as %j and becomes %j', (exch, fix, contest, sent, after) => {
    const w = world({ qsos: [{ ...QSO41 }] });
    w.settings.setActiveContest(contest);
    w.settings.setExch(exch);
    w.settings.setExchFix(fix);
    w.form.typeCall('K1ABC');
    w.form.logQso();
    expect(w.log.qsos[1]).toMatchObject({ exchSent: sent, serialSent: 42 });
    expect(w.settings.exch).toBe(after);
  });

  it('a short call, a frequency, and no radio frequency', () => {
    const w = world();
    w.form.typeCall('K1');
    expect([w.form.loggable, w.form.logIt()]).toEqual([false, false]);
    w.form.typeCall('14080');
    expect([w.form.isFreq, w.form.loggable, w.form.publishedCall]).toEqual([true, false, '']);
    w.rig = { ...EMPTY_RIG };
    w.form.typeCall('K1ABC');
    w.form.logQso();
    expect(w.log.qsos[0]).toMatchObject({ freqHz: 0, band: '—' });
    w.form.typeCall('K1ABC');
    expect(w.form.dupe).toBe(false);
  });

  it('never logs a text of digits and points, nor a call without a letter', async () => {
    const w = world();
    w.settings.setExch('007');
    for (const text of ['7.045.000', '14.080.500', '14080.', '.14080', '123/']) {
      w.form.typeCall(text);
      expect(w.form.loggable).toBe(false);
      w.form.enter();
      expect(w.form.logIt()).toBe(false);
    }
    await vi.runAllTimersAsync();
    expect([w.log.qsos.length, w.udp.length, w.settings.exch]).toEqual([0, 0, '007']);
    // The program's own display form of a frequency tunes there; the half-typed ones do nothing.
    expect(w.freqs).toEqual([
      [7_045_000, true],
      [14_080_500, true],
    ]);
  });

  it('a call with a frequency or a report typed after it is never logged, and the form says why', async () => {
    const w = world();
    w.settings.setExch('007');
    for (const [typed, why] of [
      ['K1AR7.045.000', 'K1AR7045000 cannot be a call (more than four digits in a row): not logged'],
      ['K1AR599', 'K1AR599 cannot be a call (digits after the suffix): not logged'],
      ['K1AR/', 'K1AR/ cannot be a call (a "/" with nothing on one side): not logged'],
    ]) {
      w.form.typeCall(typed);
      w.form.enter();
      expect(w.form.notice).toEqual({ text: why, error: true });
      w.form.notice = null;
      expect(w.form.logIt()).toBe(false);
      expect(w.form.notice).toEqual({ text: why, error: true });
    }
    // A call still being typed gets no word.
    w.form.notice = null;
    w.form.typeCall('K1');
    w.form.enter();
    expect(w.form.notice).toBeNull();
    await vi.runAllTimersAsync();
    expect([w.log.qsos.length, w.udp.length, w.settings.exch, w.form.call]).toEqual([0, 0, '007', 'K1']);
  });

  it('in SPLIT UP without split the receive frequency is the transmit one; in split the receive mark', () => {
    const w = world();
    w.splitUp = true;
    w.form.typeCall('K1ABC');
    w.form.logQso();
    expect(w.log.qsos[0].freqRxHz).toBe(w.log.qsos[0].freqHz);
    w.splitUp = false;
    w.tones.markHz = 3125;
    w.settings.setLogFreqMode('mark');
    w.form.typeCall('K1ABD');
    w.form.logQso();
    // DIGU: the mark tone 2125 Hz above the carrier sits on the dial; the receive mark 1000 Hz higher.
    expect(w.log.qsos[1]).toMatchObject({ freqHz: 14_080_000, freqRxHz: 14_081_000 });
  });
});

const QSO41: Qso = qso({ id: 'old', ts: 1, call: 'W1AW', serialSent: 41 });

describe('marks', () => {
  it('the same call on 20 m is a dupe; on 40 m it shows as worked', () => {
    const w = world();
    w.form.typeCall('K1ABC');
    w.form.logQso();
    w.form.typeCall('k1abc');
    expect([w.form.dupe, w.form.workedCount]).toEqual([true, 1]);
    w.rig = { ...w.rig, freq: 7_045_000 };
    expect([w.form.band, w.form.dupe, w.form.workedCount]).toEqual(['40m', false, 1]);
  });
});

describe('Ctrl+D', () => {
  it('twice within 3 s deletes the last QSO and takes the serial back', async () => {
    const w = world();
    w.settings.setExch('009');
    w.form.typeCall('K1ABC');
    w.form.logQso();
    expect(w.settings.exch).toBe('010');
    w.form.deleteLastQso();
    expect(w.form.pendingDelete).toEqual({ id: 'uuid-1', call: 'K1ABC' });
    vi.advanceTimersByTime(2000);
    w.form.deleteLastQso();
    expect([w.log.qsos, w.settings.exch, w.form.pendingDelete]).toEqual([[], '009', null]);
    await w.log.settled();
    expect(w.ops.at(-1)).toEqual({ op: 'remove', id: 'uuid-1' });
  });

  it('disarms after 3 s, re-arms when another QSO became the last, and does nothing on an empty log', () => {
    const w = world();
    w.form.deleteLastQso();
    expect(w.form.pendingDelete).toBeNull();
    w.form.typeCall('K1ABC');
    w.form.logQso();
    w.form.deleteLastQso();
    vi.advanceTimersByTime(3000);
    expect(w.form.pendingDelete).toBeNull();
    w.form.deleteLastQso();
    w.form.typeCall('W1AW');
    w.form.logQso();
    w.form.deleteLastQso();
    expect(w.form.pendingDelete?.call).toBe('W1AW');
    expect(w.log.qsos).toHaveLength(2);
  });
});

describe('a frequency in the call field', () => {
  it('Enter tunes the dial there, ends split and clears; nothing is logged', async () => {
    const w = world();
    w.tones.markHz = 2300;
    w.form.typeCall('14080');
    w.form.enter();
    await vi.runAllTimersAsync();
    expect(w.freqs).toEqual([[14_080_000, true]]);
    expect([w.tones.markHz, w.form.call, w.log.qsos.length]).toEqual([2125, '', 0]);
  });

  it("a report, a serial or a frequency beyond the radio's range leaves the radio where it is and says why", async () => {
    const w = world();
    w.rig = { ...w.rig, vfo_limits: [10_000, 150_000_000] };
    const stays = 'the radio stays where it is';
    for (const [typed, why] of [
      ['599', `599 is neither a call nor a frequency: ${stays}`],
      ['123', `123 is neither a call nor a frequency: ${stays}`],
      ['200000000', `200.000.000 is outside the radio's range (0.010.000 – 150.000.000): ${stays}`],
      ['0.005.000', `0.005.000 is outside the radio's range (0.010.000 – 150.000.000): ${stays}`],
    ]) {
      w.form.typeCall(typed);
      w.form.enter();
      expect(w.form.notice).toEqual({ text: why, error: true });
      await vi.runAllTimersAsync();
      expect([w.form.call, w.freqs]).toEqual([typed, []]);
    }
    // The edges of the range tune; while the radio has told no range, the typed frequency goes out.
    for (const typed of ['0.010.000', '150.000.000']) {
      w.form.typeCall(typed);
      await w.form.tune();
    }
    w.rig = { ...w.rig, vfo_limits: null };
    w.form.typeCall('200000000');
    await w.form.tune();
    expect(w.freqs.map(([hz]) => hz)).toEqual([10_000, 150_000_000, 200_000_000]);
  });

  it('in mark mode the typed frequency is where the mark tone goes', async () => {
    const w = world();
    w.settings.setLogFreqMode('mark');
    w.rig = { ...w.rig, mode: 'digl' };
    w.settings.setOffsetAuto(false);
    w.form.typeCall('7042.875');
    await w.form.tune();
    // DIGL with the carrier offset at the mark (2125): the dial reads the mark's frequency.
    expect(w.freqs).toEqual([[7_042_875, true]]);
  });
});

describe('requests and typing', () => {
  it('a call loaded for the call already there keeps the station fields; another call empties them first', () => {
    const w = world({ qsos: [{ ...QSO41, call: 'DL1ABC', name: 'HANS', qth: 'BERLIN' }] });
    w.settings.selectLogColSet('general');
    w.form.typeCall('DL1ABC');
    w.form.note = 'keep';
    w.form.setCall('dl1abc');
    expect([w.form.note, w.form.name, w.form.qth]).toEqual(['keep', 'HANS', 'BERLIN']);
    w.form.setCall(' w1aw ');
    expect([w.form.call, w.form.note, w.form.name]).toEqual(['W1AW', '', '']);
    expect(w.focused.at(-1)).toBe('name');
    w.form.setCall('!!');
    expect(w.form.call).toBe('W1AW');
  });

  it('typing a call stops AUTO CQ once per change; a frequency does not', () => {
    const w = world();
    w.form.typeCall('K');
    w.form.typeCall('K1');
    w.form.typeCall('K1 ');
    w.form.typeCall('140');
    w.form.typeCall('');
    expect(w.autoCqStops).toBe(2);
  });

  it('completions after 80 ms; a digits value closes the list; arrows wrap', async () => {
    const asked: string[] = [];
    const { form } = world({ scp: async (q) => (asked.push(q), ['K1ABC', 'K1ABD']) });
    form.typeCall('k1a');
    form.typeCall('k1ab');
    await vi.advanceTimersByTimeAsync(79);
    expect(asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect([asked, form.completions]).toEqual([['K1AB'], ['K1ABC', 'K1ABD']]);
    form.moveHighlight(false);
    expect(form.highlighted).toBe(1);
    form.moveHighlight(true);
    expect(form.highlighted).toBe(0);
    form.pickCompletion(1);
    expect([form.call, form.completions]).toEqual(['K1ABD', []]);
    form.typeCall('K1A');
    form.typeCall('14');
    await vi.advanceTimersByTimeAsync(100);
    expect(asked).toEqual(['K1AB']);
  });

  it('a received exchange is normalised; a locator word lands in Loc', () => {
    const w = world();
    w.settings.selectLogColSet('general');
    w.form.setExchRcvd('too');
    expect(w.form.exchRcvd).toBe('599');
    // A number is padded as a serial, except in a contest whose exchange is a zone.
    for (const [contest, word, kept] of [
      ['', '05', '005'],
      ['', '5', '005'],
      ['EARTTY', '05', '005'],
      ['CQWWRTTY', '5', '5'],
      ['CQWWRTTY', '05', '05'],
    ]) {
      w.settings.setActiveContest(contest);
      w.form.setExchRcvd(word);
      expect(w.form.exchRcvd).toBe(kept);
    }
    w.form.addExchWord('jn45mq');
    expect([w.form.grid, w.focused.at(-1)]).toEqual(['JN45MQ', 'note']);
  });
});

describe('call-history suggestions', () => {
  const EXCH: Record<string, string> = { K1ABC: '5 MA', W6XYZ: '3 CA' };
  const NAMES: Record<string, string> = { K1ABC: 'JOHN', DL1ABC: 'HANS' };
  function suggesting(qsos: Qso[] = []) {
    const asked: string[] = [];
    const w = world({
      qsos,
      suggestExch: async (call) => (asked.push(`exch ${call}`), EXCH[call] ? { value: EXCH[call], source: `CQ WW RTTY DX · ${call}` } : null),
      suggestName: async (call) => (asked.push(`name ${call}`), NAMES[call] ?? null),
    });
    w.settings.logCols = ['exchRcvd', 'name'];
    const type = async (text: string) => {
      w.form.typeCall(text);
      w.form.scheduleSuggestions();
      await vi.advanceTimersByTimeAsync(120);
    };
    return { ...w, asked, type };
  }

  it('fills empty fields 120 ms after the call changes, follows the call, and marks the proposal', async () => {
    const w = suggesting();
    w.form.typeCall('K1ABC');
    w.form.scheduleSuggestions();
    await vi.advanceTimersByTimeAsync(119);
    expect(w.asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect([w.form.exchRcvd, w.form.name, w.form.exchSuggested]).toEqual(['5 MA', 'JOHN', true]);
    expect(w.form.exchSuggestion?.source).toBe('CQ WW RTTY DX · K1ABC');
    await w.type('W6XYZ');
    expect([w.form.exchRcvd, w.form.name]).toEqual(['3 CA', '']);
    await w.type('G4BUO');
    expect([w.form.exchRcvd, w.form.exchSuggested]).toEqual(['', false]);
    // Under 3 characters, or a frequency: nothing is asked.
    w.asked.length = 0;
    await w.type('K1');
    await w.type('14080');
    expect(w.asked).toEqual([]);
  });

  it('never replaces what the operator typed', async () => {
    const w = suggesting();
    await w.type('K1ABC');
    w.form.exchRcvd = '4 NH';
    w.form.name = 'BOB';
    await w.type('W6XYZ');
    expect([w.form.exchRcvd, w.form.name, w.form.exchSuggested]).toEqual(['4 NH', 'BOB', false]);
  });

  it('asks for no name when the last QSO with the call has one, nor for hidden fields', async () => {
    const w = suggesting([{ ...QSO41, call: 'K1ABC', name: 'JACK' }]);
    await w.type('K1ABC');
    expect(w.asked).toEqual(['exch K1ABC']);
    w.settings.logCols = ['name'];
    await w.type('DL1ABC');
    expect(w.asked).toEqual(['exch K1ABC', 'name DL1ABC']);
    expect(w.form.name).toBe('HANS');
  });

  it('drops an answer that comes after a newer request', async () => {
    let release: (v: { value: string; source: string }) => void = () => {};
    const w = world({
      suggestExch: (call) =>
        call === 'K1ABC' ? new Promise((r) => (release = r)) : Promise.resolve({ value: '14', source: 'x' }),
    });
    w.settings.logCols = ['exchRcvd'];
    w.form.typeCall('K1ABC');
    w.form.scheduleSuggestions();
    await vi.advanceTimersByTimeAsync(120);
    w.form.typeCall('DL1ABC');
    w.form.scheduleSuggestions();
    await vi.advanceTimersByTimeAsync(120);
    release({ value: '5 MA', source: 'late' });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.form.exchRcvd).toBe('14');
  });
});
