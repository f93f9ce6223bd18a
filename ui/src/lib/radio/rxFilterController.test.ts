import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Freq = typeof import('../freq/rigFrequencyModel');
type Ctl = typeof import('./rxFilterController.svelte');
type Span = typeof import('./spanStore.svelte');

let freq: Freq;
let ctlModule: Ctl;
let spanModule: Span;

/** Records what reaches the back end, in order; commands named in `failing` fail. */
class Radio {
  log: string[] = [];
  failing = new Set<string>();
  invoke = async (cmd: string, args: Record<string, unknown>) => {
    this.log.push(cmd === 'tci_send' ? String(args.raw) : `${cmd} ${JSON.stringify(args)}`);
    if (this.failing.has(cmd)) throw `${cmd}: TCI not connected`;
    return null;
  };
  take(): string[] {
    return this.log.splice(0);
  }
}

class Tones {
  markHz = 2125;
  txMarkHz = 2125;
  shiftHz = 170;
  upper = false;
  calls: string[] = [];
  get spaceHz() {
    return this.upper ? this.markHz - this.shiftHz : this.markHz + this.shiftHz;
  }
  setUpper(on: boolean) {
    this.calls.push(`setUpper ${on}`);
    this.upper = on;
  }
  setRxMark(hz: number) {
    this.calls.push(`setRxMark ${hz}`);
    this.markHz = hz;
  }
}

let radio: Radio;
let tones: Tones;
let span: InstanceType<Span['SpanStore']>;
let ctl: InstanceType<Ctl['RxFilterController']>;
let now = 0;

const rig = (over: Record<string, unknown> = {}) =>
  ({ freq: 7040000, mode: 'digl', filter_lo: null, filter_hi: null, ...over }) as never;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  freq = await import('../freq/rigFrequencyModel');
  ctlModule = await import('./rxFilterController.svelte');
  spanModule = await import('./spanStore.svelte');
  freq.setOffsetSource(() => ({ auto: true, hz: 2125 }));
  radio = new Radio();
  tones = new Tones();
  span = new spanModule.SpanStore();
  ctl = new ctlModule.RxFilterController({ invoke: radio.invoke, tones, span, now: () => now });
});
afterEach(() => vi.useRealTimers());

describe('start and USER', () => {
  it('starts in USER with a 2000 Hz span and sends nothing', () => {
    expect([ctl.width, span.span, ctl.splitMode]).toEqual([0, 2000, false]);
    ctl.observe(rig());
    void ctl.follow(rig(), 2125, 2295);
    expect(radio.log).toEqual([]);
  });

  it('sends back the wide filter last seen in USER, else -3000 to -200; a narrow one is not remembered', async () => {
    await ctl.setWidth(0);
    expect(radio.take()).toEqual(['rx_filter_band:0,-3000,-200;']);
    ctl.observe(rig({ filter_lo: -500, filter_hi: -100 }));
    await ctl.setWidth(0);
    expect(radio.take()).toEqual(['rx_filter_band:0,-3000,-200;']);
    ctl.observe(rig({ filter_lo: -2800, filter_hi: -100 }));
    await ctl.setWidth(0);
    expect(radio.take()).toEqual(['rx_filter_band:0,-2800,-100;']);
  });
});

describe('SIMPLEX', () => {
  it('centres the filter between the tones and follows a retune by 10 Hz or more', async () => {
    await ctl.setWidth(250);
    expect(radio.take()).toEqual(['rx_filter_band:0,-2335,-2085;']);
    await ctl.follow(rig(), 2130, 2300);
    expect(radio.take()).toEqual([]);
    await ctl.follow(rig(), 2137, 2307);
    expect(radio.take()).toEqual(['rx_filter_band:0,-2347,-2097;']);
  });

  it('keeps the high edge at least 100 Hz from the carrier', async () => {
    tones.markHz = 200;
    await ctl.setWidth(600);
    expect(radio.take()).toEqual(['rx_filter_band:0,-585,-100;']);
  });

  it('SIMPLEX 500 with the HAM tones', async () => {
    await ctl.setWidth(500);
    expect(radio.take()).toEqual(['rx_filter_band:0,-2460,-1960;']);
  });

  it('repeats the filter 400 ms and 1200 ms after a change', async () => {
    await ctl.setWidth(500);
    radio.take();
    await vi.advanceTimersByTimeAsync(400);
    expect(radio.take()).toEqual(['rx_filter_band:0,-2460,-1960;']);
    await vi.advanceTimersByTimeAsync(800);
    expect(radio.take()).toEqual(['rx_filter_band:0,-2460,-1960;']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(radio.take()).toEqual([]);
  });

  it('of two width buttons pressed quickly only the second one reaches the radio after its texts', async () => {
    const first = ctl.setWidth(250);
    const second = ctl.setWidth(500);
    await Promise.all([first, second]);
    await vi.advanceTimersByTimeAsync(2000);
    const texts = radio.take();
    expect(texts.filter((t) => t.includes('-2335'))).toHaveLength(1);
    expect(texts.slice(-3)).toEqual(Array(3).fill('rx_filter_band:0,-2460,-1960;'));
  });
});

describe('SPLIT UP', () => {
  it('enters with the DIGU offset saved and set, DIGU, the window above the dial; leaves the way back', async () => {
    freq.reportRadioOffsets(2125, 1500);
    await ctl.setWidth(10000);
    expect(radio.take()).toEqual([
      'set_digu_restore {"value":1500}',
      'digu_offset:2125;',
      'set_sideband {"upper":true}',
      'rx_filter_band:0,1875,12125;',
    ]);
    expect(tones.calls).toEqual(['setUpper true']);
    expect(span.span).toBe(10250);
    expect(ctl.splitMode).toBe(true);
    await vi.advanceTimersByTimeAsync(400);
    // The radio's DIGU offset now reads 2125, so the repeat sends no offset again.
    expect(radio.take()).toEqual(['set_sideband {"upper":true}', 'rx_filter_band:0,1875,12125;']);
    await vi.advanceTimersByTimeAsync(800);
    expect(radio.take()).toEqual(['set_sideband {"upper":true}', 'rx_filter_band:0,1875,12125;']);

    tones.calls = [];
    tones.markHz = 2400;
    await ctl.setWidth(500);
    expect(radio.take()).toEqual([
      'digu_offset:1500;',
      'set_digu_restore {"value":null}',
      'set_sideband {"upper":false}',
      'rx_filter_band:0,-2460,-1960;',
    ]);
    expect(tones.calls).toEqual(['setUpper false', 'setRxMark 2125']);
    expect(freq.radioDiguOffset()).toBe(1500);
    expect(span.span).toBe(2000);
  });

  it('puts the DIGU offset back when it drifts, at most every 3 s', async () => {
    freq.reportRadioOffsets(2125, 2125);
    await ctl.setWidth(5000);
    radio.take();
    now = 10_000;
    freq.reportRadioOffsets(null, 1800);
    ctl.observe(rig({ mode: 'digu' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(radio.take()).toContain('digu_offset:2125;');
    freq.reportRadioOffsets(null, 1800);
    now = 12_000;
    ctl.observe(rig({ mode: 'digu' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(radio.take().filter((t) => t.startsWith('digu_offset'))).toEqual([]);
  });

  it('shows a radio that narrows the window in the span and the message', async () => {
    await ctl.setWidth(10000);
    ctl.checkSplitClamp(rig({ filter_lo: 1875, filter_hi: 7875 }));
    expect(span.span).toBe(6000);
    expect(ctl.lastError).toEqual({ it: 'la radio limita il filtro a 6.0 kHz', en: 'radio limits the filter to 6.0 kHz' });
  });

  it('span buttons choose the split window, outside split only the span', async () => {
    await ctl.setSplitSpan(3000);
    expect(span.span).toBe(3000);
    await ctl.setWidth(10000);
    await ctl.setSplitSpan(5250);
    expect([ctl.width, span.span]).toEqual([5000, 5250]);
  });
});

describe('band changes, failures and the AGC', () => {
  it('resets to SIMPLEX 500, DIGL and a 2000 Hz span 1 s after the last band change', async () => {
    ctl.watchBand('40m', rig());
    ctl.watchBand('20m', rig());
    await vi.advanceTimersByTimeAsync(500);
    ctl.watchBand('40m', rig());
    ctl.watchBand('—', rig());
    await vi.advanceTimersByTimeAsync(999);
    expect(radio.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(radio.take()).toEqual(['set_sideband {"upper":false}', 'rx_filter_band:0,-2460,-1960;']);
    expect(ctl.width).toBe(500);
  });

  it('keeps the last failure for the tooltips; a success clears it', async () => {
    radio.failing.add('tci_send');
    await ctl.setAgc('fast');
    expect(ctl.lastError).toBe('tci_send: TCI not connected');
    radio.failing.clear();
    await ctl.setAgcGain('');
    expect(ctl.lastError).not.toBeNull();
    await ctl.setAgcGain(150.4);
    expect(radio.take().slice(-1)).toEqual(['agc_gain:0,120;']);
    expect(ctl.lastError).toBeNull();
  });
});
