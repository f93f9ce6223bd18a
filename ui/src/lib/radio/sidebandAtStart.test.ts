import { afterEach, describe, expect, it, vi } from 'vitest';
import { startSideband } from './sidebandAtStart';
import { RxFilterController } from './rxFilterController.svelte';
import { SpanStore } from './spanStore.svelte';
import { RttyToneStore } from '../stores/tones.svelte';
import { EMPTY_RIG } from '../stores/rigView.svelte';
import type { TciRigState, TciStatus } from '../ipc/types';

const CONNECTED: TciStatus = { kind: 'connected', url: 'ws://127.0.0.1:50001', ready: true };

/**
 * The main window's start against a back end that holds `held` (the tones of the page before) and
 * reports `status` and a radio in `mode`; the real tone store and filter controller. Returns what
 * reached the back end and the tones shown afterwards.
 */
async function start(status: TciStatus | 'fails', mode: string, held = { mark_hz: 2125, space_hz: 1955 }) {
  const sent: string[] = [];
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === 'get_rtty_config') return { ...held, baud: 45.45, tx_mark_hz: held.mark_hz, tx_space_hz: held.space_hz, squelch: 65 };
    sent.push(cmd === 'tci_send' ? String(args.raw) : `${cmd} ${JSON.stringify(args)}`);
    return null;
  };
  const tones = new RttyToneStore({ invoke });
  const filter = new RxFilterController({ invoke, tones, span: new SpanStore(), now: () => 0 });
  const rig: TciRigState = { ...EMPTY_RIG, freq: 14080000, mode };
  await startSideband({
    status: async () => {
      if (status === 'fails') throw 'TCI not connected';
      return [status, rig];
    },
    tones,
    filter,
    invoke,
  });
  return { sent, tones, filter };
}

afterEach(() => vi.useRealTimers());

describe('the sideband at the main window\'s start', () => {
  it('a radio left in DIGU by SPLIT UP goes back to SIMPLEX 500 in DIGL, with REV as the operator had it', async () => {
    vi.useFakeTimers();
    const { sent, tones, filter } = await start(CONNECTED, 'DIGU');
    expect(sent.slice(0, 2)).toEqual(['set_sideband {"upper":false}', 'set_rtty_config {"markHz":2125,"spaceHz":2295,"baud":45.45,"txMarkHz":2125,"txSpaceHz":2295}']);
    expect(sent).toContain('rx_filter_band:0,-2460,-1960;');
    expect([tones.upper, tones.reverse, tones.spaceHz, filter.width, filter.splitMode]).toEqual([false, false, 2295, 500, false]);
    // REV ticked in SPLIT UP (tones not inverted on the upper sideband) stays ticked.
    const rev = await start(CONNECTED, 'digu', { mark_hz: 2125, space_hz: 2295 });
    expect([rev.tones.reverse, rev.tones.spaceHz]).toEqual([true, 1955]);
  });

  // [status, mode, REV read, what is sent]
  it.each([
    [CONNECTED, 'digl', { mark_hz: 2125, space_hz: 2295 }, false, []],
    [CONNECTED, 'digl', { mark_hz: 2125, space_hz: 1955 }, true, []],
    [CONNECTED, 'cw', { mark_hz: 2125, space_hz: 2295 }, false, []],
    [CONNECTED, '', { mark_hz: 2125, space_hz: 2295 }, false, ['set_sideband {"upper":false}']],
    [{ kind: 'disconnected' } as TciStatus, 'digu', { mark_hz: 2125, space_hz: 2295 }, false, ['set_sideband {"upper":false}']],
    ['fails', '', { mark_hz: 2125, space_hz: 2295 }, false, ['set_sideband {"upper":false}']],
  ] as const)('%j in %j: REV %s, sends %j', async (status, mode, held, reverse, wanted) => {
    const { sent, tones, filter } = await start(status, mode, held);
    expect(sent).toEqual(wanted);
    expect([tones.upper, tones.reverse, filter.width]).toEqual([false, reverse, 0]);
  });
});
