// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { guardTransmit, transmitFault, type TransmitControl } from './transmitGuard';
import { say } from './said';

function control(state: Partial<TransmitControl> = {}) {
  const aborts: number[] = [];
  const tx: TransmitControl = {
    onAir: false,
    autoCqRunning: false,
    lastError: null,
    abort: async () => {
      aborts.push(1);
      tx.onAir = false;
      tx.autoCqRunning = false;
    },
    ...state,
  };
  return { tx, aborts };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const rejection = (reason: unknown) => Object.assign(new Event('unhandledrejection'), { reason });

let disarm: (() => void) | null = null;
afterEach(() => {
  disarm?.();
  disarm = null;
});

describe('the transmit guard', () => {
  it('aborts a transmission and a running AUTO CQ on an uncaught error or an unhandled rejection, and says why', async () => {
    const target = new EventTarget() as Window;
    const { tx, aborts } = control({ autoCqRunning: true });
    disarm = guardTransmit(target, tx);
    target.dispatchEvent(new ErrorEvent('error', { error: new Error('boom'), message: 'boom' }));
    await settle();
    expect(aborts).toHaveLength(1);
    expect(say(tx.lastError)).toBe('Transmission stopped: an error in the page — boom');
    tx.onAir = true;
    target.dispatchEvent(rejection('lost'));
    await settle();
    expect(aborts).toHaveLength(2);
    expect(say(tx.lastError)).toMatch(/— lost$/);
  });

  it('off the air a burst of faults sends one abort a second; a resize-observer notice is no fault', async () => {
    const target = new EventTarget() as Window;
    const { tx, aborts } = control();
    let t = 0;
    disarm = guardTransmit(target, tx, () => t);
    target.dispatchEvent(new ErrorEvent('error', { message: 'ResizeObserver loop completed with undelivered notifications.' }));
    expect(aborts).toHaveLength(0);
    for (let i = 0; i < 5; i++) transmitFault(new Error('again'));
    expect(aborts).toHaveLength(1);
    t = 1000;
    transmitFault(new Error('again'));
    // On the air every fault aborts at once.
    tx.onAir = true;
    transmitFault(new Error('again'));
    await settle();
    expect(aborts).toHaveLength(3);
    expect(say(tx.lastError)).toMatch(/again$/);
  });

  // A thrown value that is no Error (`throw null`, `Promise.reject()`) reaches the window as an
  // error event without `error`, as a resize-observer notice does; it is a fault all the same.
  it.each([
    ['throw null', () => new ErrorEvent('error', { error: null, message: 'Uncaught null' })],
    ['throw undefined', () => new ErrorEvent('error', { message: 'Uncaught undefined' })],
    ['throw 0', () => new ErrorEvent('error', { error: 0, message: 'Uncaught 0' })],
    ['a script error from elsewhere', () => new ErrorEvent('error', { message: 'Script error.' })],
    ['Promise.reject(null)', () => rejection(null)],
    ['Promise.reject()', () => rejection(undefined)],
  ])('aborts on the air after %s', async (_, event) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const target = new EventTarget() as Window;
    const { tx, aborts } = control({ onAir: true });
    disarm = guardTransmit(target, tx);
    target.dispatchEvent(event());
    await settle();
    expect(aborts).toHaveLength(1);
    expect(say(tx.lastError)).toMatch(/^Transmission stopped: an error in the page — /);
    logged.mockRestore();
  });

  it('does nothing in a window that does not transmit, or once disarmed', async () => {
    const { tx, aborts } = control({ onAir: true });
    transmitFault(new Error('elsewhere'));
    const target = new EventTarget() as Window;
    guardTransmit(target, tx)();
    target.dispatchEvent(new ErrorEvent('error', { error: new Error('late') }));
    transmitFault(new Error('late'));
    await settle();
    expect(aborts).toEqual([]);
  });
});
