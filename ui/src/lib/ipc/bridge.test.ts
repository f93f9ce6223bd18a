import { beforeEach, describe, expect, expectTypeOf, it, vi } from 'vitest';

const calls: [string, unknown][] = [];
const replies = new Map<string, unknown>();
const handlers = new Map<string, (e: { event: string; id: number; payload: unknown }) => void>();

vi.mock('../shell/shell', () => ({
  invoke: vi.fn(async (cmd: string, args: unknown) => {
    calls.push([cmd, args]);
    return replies.get(cmd) ?? null;
  }),
  listen: vi.fn(async (event: string, handler: (e: { event: string; id: number; payload: unknown }) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  }),
}));

const bridge = await import('./bridge');
const { radioOffsets } = await import('../freq/radioOffsets');

beforeEach(() => {
  calls.length = 0;
  replies.clear();
});

describe('command wrappers', () => {
  it.each([
    [() => bridge.tciConnect('ws://127.0.0.1:50001'), 'tci_connect', { url: 'ws://127.0.0.1:50001' }],
    [() => bridge.tciDisconnect(), 'tci_disconnect', {}],
    [() => bridge.setFreq(7045000), 'set_freq', { hz: 7045000, center: false }],
    [() => bridge.setFreq(7045000, true), 'set_freq', { hz: 7045000, center: true }],
    [() => bridge.transmit('CQ'), 'transmit', { text: 'CQ' }],
    [() => bridge.txLiveStart('a'), 'tx_live_start', { text: 'a' }],
    [() => bridge.txLivePush('b'), 'tx_live_push', { text: 'b' }],
    [() => bridge.txLiveFinish(), 'tx_live_finish', {}],
    [() => bridge.txAbort(), 'tx_abort', {}],
    [() => bridge.tciSend('vfo:0,0;'), 'tci_send', { raw: 'vfo:0,0;' }],
    [() => bridge.setRttySquelch(40), 'set_rtty_squelch', { squelch: 40 }],
    [() => bridge.setDxFilter(true), 'set_dx_filter', { on: true }],
    [() => bridge.setAutoNotch(false), 'set_auto_notch', { on: false }],
    [() => bridge.setNoiseBlanker(true), 'set_noise_blanker', { on: true }],
    [() => bridge.setOwnCalls(['IK2ABC']), 'set_own_calls', { calls: ['IK2ABC'] }],
    [() => bridge.recStop(), 'rec_stop', {}],
    [() => bridge.recOpenFolder('', '/r/20260101/20m'), 'rec_open_folder', { folder: null, last: '/r/20260101/20m' }],
    [() => bridge.recOpenFolder('/r', null), 'rec_open_folder', { folder: '/r', last: null }],
    [() => bridge.scpSearch('IK2'), 'scp_search', { query: 'IK2', max: 10 }],
    [() => bridge.scpSearch('IK2', 3), 'scp_search', { query: 'IK2', max: 3 }],
    [() => bridge.scpLoadFile('/x/MASTER.SCP'), 'scp_load_file', { path: '/x/MASTER.SCP' }],
    [() => bridge.scpStatus(), 'scp_status', {}],
    [() => bridge.scpContainsAny(['A', 'B']), 'scp_contains_any', { calls: ['A', 'B'] }],
    [() => bridge.scpAutoDownload(), 'scp_auto_download', {}],
    [() => bridge.calldbStatus(), 'calldb_status', {}],
    [() => bridge.calldbUpdate(), 'calldb_update', {}],
    [() => bridge.listFonts(), 'list_fonts', {}],
  ] as const)('%#: %s', async (call, cmd, args) => {
    await call();
    expect(calls).toEqual([[cmd, args]]);
  });

  it('send the last recording folder as a path or null, as the command reads it', () => {
    expectTypeOf(bridge.recOpenFolder).parameter(1).toEqualTypeOf<string | null>();
  });

  it('send an empty recording folder as null and keep the other keys', async () => {
    const sheet = { dial: 1 } as never;
    await bridge.recStart({ folder: '', band: '20m', parts: 1, info: 'i', sheet, seconds: 60, iq: false });
    expect(calls).toEqual([['rec_start', { folder: null, band: '20m', parts: 1, info: 'i', sheet, seconds: 60, iq: false }]]);
  });

  it('return replies only where the command has one', async () => {
    replies.set('scp_status', { count: 5 });
    replies.set('transmit', 'ignored');
    await expect(bridge.scpStatus()).resolves.toEqual({ count: 5 });
    await expect(bridge.transmit('x')).resolves.toBeUndefined();
  });
});

describe('radio offsets reach the frequency model first', () => {
  it('from the rig state of tci_status, and keep the last number reported', async () => {
    replies.set('tci_status', [{ kind: 'connected', url: 'u', ready: true }, { digl_offset: 2210.4, digu_offset: null }]);
    await bridge.tciStatus();
    expect(radioOffsets()).toEqual({ digl: 2210, digu: null });
    replies.set('tci_status', [{ kind: 'disconnected' }, null]);
    await bridge.tciStatus();
    expect(radioOffsets()).toEqual({ digl: 2210, digu: null });
  });

  it('from every "tci:rig" event, before the handler sees it', async () => {
    const seen: unknown[] = [];
    await bridge.onTciRig((rig) => seen.push([rig.digu_offset, radioOffsets().digu]));
    handlers.get('tci:rig')!({ event: 'tci:rig', id: 1, payload: { digl_offset: -5, digu_offset: 1500 } });
    expect(seen).toEqual([[1500, 1500]]);
    expect(radioOffsets().digl).toBe(0);
  });

  it('other event wrappers hand over only the payload', async () => {
    const got: unknown[] = [];
    await bridge.onRtty((text) => got.push(text));
    handlers.get('rtty')!({ event: 'rtty', id: 3, payload: 'CQ TEST' });
    expect(got).toEqual(['CQ TEST']);
  });
});
