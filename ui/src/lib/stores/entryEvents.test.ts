import { describe, expect, it } from 'vitest';
import { EntryPublisher, followEntry, type EntryEventDeps } from './entryEvents';

function bus() {
  const handlers: { event: string; fn: (e: { payload: unknown }) => void }[] = [];
  const sent: [string, unknown][] = [];
  const deps: EntryEventDeps = {
    emit: async (event, payload) => {
      sent.push([event, payload]);
      for (const h of handlers.filter((x) => x.event === event)) h.fn({ payload });
    },
    listen: async (event, fn) => {
      const h = { event, fn };
      handlers.push(h);
      return () => handlers.splice(handlers.indexOf(h), 1);
    },
  };
  return { deps, sent, handlers };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the entry being worked', () => {
  it('is told once per change, and a window that starts following gets the current one at once', async () => {
    const b = bus();
    const pub = new EntryPublisher(b.deps);
    pub.publish('K1ABC', '20m');
    pub.publish('K1ABC', '20m');
    pub.publish('K1ABC', '40m');
    await flush();
    expect(b.sent.filter(([e]) => e === 'zuv:entry').map(([, p]) => p)).toEqual([
      { call: 'K1ABC', band: '20m' },
      { call: 'K1ABC', band: '40m' },
    ]);
    const got: unknown[] = [];
    const stop = followEntry((e) => got.push(e), b.deps);
    await flush();
    expect(got).toEqual([{ call: 'K1ABC', band: '40m' }]);
    stop();
    pub.publish('W1AW', '40m');
    await flush();
    expect(got).toHaveLength(1);
  });
});
