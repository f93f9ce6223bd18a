import { afterEach, describe, expect, it, vi } from 'vitest';
import { startSideband } from './sidebandAtStart';
import { RxFilterController } from './rxFilterController.svelte';
import { SpanStore } from './spanStore.svelte';
import { RttyToneStore } from '../stores/tones.svelte';
import { EMPTY_RIG } from '../stores/rigView.svelte';
import type { TciRigState, TciStatus } from '../ipc/types';

const CONNECTED: TciStatus = { kind: 'connected', url: 'ws://127.0.0.1:50001', ready: true };
const DISCONNECTED: TciStatus = { kind: 'disconnected' } as TciStatus;
/** What the back end holds after SPLIT UP with REV off: DIGU, and tones made for it. */
const SPLIT_UP = { mark_hz: 2125, space_hz: 1955, upper: true };

/**
 * The main window's start against a back end that holds `held` (the tones of the page before and
 * the sideband they were made for) and reports `status` and a radio last seen in `mode`; the real
 * tone store and filter controller. Returns what reached the back end and the tones shown afterwards.
 */
async function start(status: TciStatus | 'fails', mode: string, held: { mark_hz: number; space_hz: number; upper: boolean }) {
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

const config = (space: number) => `set_rtty_config {"markHz":2125,"spaceHz":${space},"baud":45.45,"txMarkHz":2125,"txSpaceHz":${space}}`;

afterEach(() => vi.useRealTimers());

describe('the sideband at the main window\'s start', () => {
  it('a radio left in DIGU by SPLIT UP goes back to SIMPLEX 500 in DIGL, with REV as the operator had it', async () => {
    vi.useFakeTimers();
    const { sent, tones, filter } = await start(CONNECTED, 'DIGU', SPLIT_UP);
    expect(sent.slice(0, 2)).toEqual(['set_sideband {"upper":false}', config(2295)]);
    expect(sent).toContain('rx_filter_band:0,-2460,-1960;');
    expect([tones.upper, tones.reverse, tones.spaceHz, filter.width, filter.splitMode]).toEqual([false, false, 2295, 500, false]);
    // REV ticked in SPLIT UP (tones not inverted on the upper sideband) stays ticked.
    const rev = await start(CONNECTED, 'digu', { mark_hz: 2125, space_hz: 2295, upper: true });
    expect([rev.tones.reverse, rev.tones.spaceHz]).toEqual([true, 1955]);
  });

  // Without a radio the back end's sideband, not the radio's last mode, tells what the tones were
  // made for; a back end left on DIGU is put on DIGL with the tones for it, ready for the next link.
  // [status, radio's last mode, held, REV read, what is sent]
  it.each([
    [DISCONNECTED, 'digu', SPLIT_UP, false, ['set_sideband {"upper":false}', config(2295)]],
    [DISCONNECTED, 'digu', { mark_hz: 2125, space_hz: 2295, upper: true }, true, ['set_sideband {"upper":false}', config(1955)]],
    ['fails', '', SPLIT_UP, false, ['set_sideband {"upper":false}', config(2295)]],
    // A second reload, the radio still away: the back end already holds DIGL.
    [DISCONNECTED, 'digu', { mark_hz: 2125, space_hz: 2295, upper: false }, false, []],
    [DISCONNECTED, 'digl', { mark_hz: 2125, space_hz: 1955, upper: false }, true, []],
    [CONNECTED, 'digl', { mark_hz: 2125, space_hz: 2295, upper: false }, false, []],
    [CONNECTED, 'digl', { mark_hz: 2125, space_hz: 1955, upper: false }, true, []],
    [CONNECTED, '', { mark_hz: 2125, space_hz: 2295, upper: false }, false, []],
  ] as const)('%j, radio last in %j, back end %j: REV %s, sends %j', async (status, mode, held, reverse, wanted) => {
    const { sent, tones, filter } = await start(status, mode, held);
    expect(sent).toEqual(wanted);
    expect([tones.upper, tones.reverse, filter.width]).toEqual([false, reverse, 0]);
  });

  it('a connected radio in CW keeps its mode; REV still reads against the sideband held', async () => {
    const { sent, tones } = await start(CONNECTED, 'cw', SPLIT_UP);
    expect(sent).toEqual([]);
    expect([tones.upper, tones.reverse, tones.spaceHz]).toEqual([true, false, 1955]);
  });
});
