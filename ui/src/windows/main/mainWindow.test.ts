import { beforeEach, describe, expect, it, vi } from 'vitest';

const sent: string[] = [];
vi.mock('../../lib/ipc/bridge', async (real) => {
  const actual = await real<typeof import('../../lib/ipc/bridge')>();
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push(`${cmd} ${JSON.stringify(args)}`);
    return null;
  };
  return {
    ...actual,
    IpcBridge: { ...actual.IpcBridge, invoke, emit: async () => {}, listen: async () => () => {} },
    setFreq: (hz: number, center = false) => invoke('set_freq', { hz, center }),
  };
});

const { pickStation, bandmapState } = await import('./mainWindow.svelte');
const { rigView, EMPTY_RIG } = await import('../../lib/stores/rigView.svelte');
const { toneStore } = await import('../../lib/stores/tones.svelte');
const { entryBridge } = await import('../../lib/stores/entryBridge.svelte');
const { skimmerStore } = await import('../../lib/stores/skimmer.svelte');
const { rxFilter } = await import('../../lib/stores/radio.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');

beforeEach(() => {
  sent.length = 0;
  rigView.rig = { ...EMPTY_RIG, freq: 7040000, mode: 'digl' };
  toneStore.markHz = 2300;
  toneStore.txMarkHz = 2125;
  skimmerStore.width = 0;
  rxFilter.width = 0;
  settingsStore.offsetAuto = false;
  settingsStore.offsetHz = 2125;
  entryBridge.requestedCall = '';
});

describe('a station picked on the band map', () => {
  it('tunes, centred, so that the station sits on the transmit mark, and loads the call', async () => {
    const token = entryBridge.token;
    await pickStation({ call: 'ik2abc', rfHz: 7035000, qsy: false });
    expect([entryBridge.requestedCall, entryBridge.token]).toEqual(['ik2abc', token + 1]);
    // The radio moves first, then both marks go to the back end.
    expect(sent).toEqual([
      'set_freq {"hz":7035000,"center":true}',
      'set_rtty_config {"markHz":2125,"spaceHz":2295,"baud":45.45,"txMarkHz":2125,"txSpaceHz":2295}',
    ]);
    expect([toneStore.markHz, toneStore.txMarkHz]).toEqual([2125, 2125]);
  });

  it('in split mode without Ctrl moves only the receive mark', async () => {
    rigView.rig = { ...EMPTY_RIG, freq: 14080000, mode: 'digu' };
    rxFilter.width = 10000;
    await pickStation({ call: 'K1ABC', rfHz: 14081000, qsy: false });
    const radio = () => sent.filter((s) => !s.startsWith('set_rtty_config'));
    expect(radio()).toEqual([]);
    expect([toneStore.markHz, toneStore.txMarkHz]).toEqual([3125, 2125]);
    // With Ctrl the radio moves.
    await pickStation({ call: 'K1ABC', rfHz: 14081000, qsy: true });
    expect(radio()).toEqual(['set_freq {"hz":14081000,"center":true}']);
  });

  it('with the skimmer on: SIMPLEX 300 first, then DIGL tuning without centring', async () => {
    skimmerStore.width = 20;
    await pickStation({ call: 'DL1AAA', rfHz: 14085000, qsy: false });
    const sideband = sent.indexOf('set_sideband {"upper":false}');
    const tune = sent.indexOf('set_freq {"hz":14085000,"center":false}');
    expect(sideband).toBeGreaterThanOrEqual(0);
    expect(tune).toBeGreaterThan(sideband);
    expect(rxFilter.width).toBe(300);
    expect(toneStore.markHz).toBe(2125);
  });

  it('ignores what is not a pick', async () => {
    for (const bad of [null, 'x', { call: 'A' }, { call: 'A', rfHz: -5 }, { call: 'A', rfHz: 'x' }]) await pickStation(bad);
    expect(sent).toEqual([]);
  });
});

describe('the band map state', () => {
  it('carries the settings, the tones, the skimmer and the split mode', () => {
    settingsStore.myCall = 'IK2ABC';
    expect(bandmapState()).toEqual({
      freqMode: settingsStore.logFreqMode,
      txMarkHz: 2125,
      rxMarkHz: 2300,
      offsetAuto: false,
      offsetHz: 2125,
      own: ['IK2ABC'],
      skim: null,
      split: false,
    });
  });
});
