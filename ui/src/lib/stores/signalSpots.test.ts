import { afterEach, describe, expect, it, vi } from 'vitest';
import { SignalSpotStore } from './signalSpots.svelte';

afterEach(() => vi.useRealTimers());

describe('the signal-spot store in the main window', () => {
  it('follows its three events, drops spots 90 s old within 5 s, and lets go at destroy', async () => {
    vi.useFakeTimers();
    const handlers = new Map<string, (e: { payload: unknown }) => void>();
    let now = 100_000;
    const store = new SignalSpotStore({
      listen: async (event, handler) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
      own: () => ['IK2XYZ'],
      now: () => now,
    });
    store.init();
    store.init();
    await Promise.resolve();
    const fire = (event: string, payload: unknown) => handlers.get(event)!({ payload });
    fire('signal:spot', { audio_hz: 1000, mark_hz: 1000, space_hz: 1170, call: 'K1AR', timestamp_ms: 100_000, sure: true, heard_as: 'K1AR' });
    fire('signal:spot', { audio_hz: 1500, call: 'N2IC', timestamp_ms: 103_000, sure: true, heard_as: 'N2IC' });
    fire('signal:spot', { audio_hz: 2000, call: 'IK2XYZ', timestamp_ms: 103_000, sure: true, heard_as: '' });
    fire('signal:spot', { audio_hz: 'loud', call: 'W1AW', sure: true });
    fire('multi:slots', 3);
    expect(store.spots.map((s) => s.call)).toEqual(['K1AR', 'N2IC']);
    expect(store.slotsActive).toBe(3);
    fire('signal:retract', { audio_hz: 1050, call: 'k1ar' });
    expect(store.spots.map((s) => s.call)).toEqual(['N2IC']);
    now = 193_000;
    vi.advanceTimersByTime(5000);
    expect(store.spots).toEqual([]);
    store.destroy();
    expect(handlers.size).toBe(0);
  });
});
