import { describe, expect, it } from 'vitest';
import { RadioSpotSync, SPOT_COLOR_DUPE, SPOT_COLOR_NEW } from './radioSpotSync';
import { ClusterSpotFeed, asClusterSpot } from './clusterSpotFeed';
import { defaultSkimSegs } from '../settings/defaults';
import { skimSegHz } from '../settings/derived';

function recorder(fail: (cmd: string, call: string) => boolean = () => false) {
  const log: string[] = [];
  const invoke = async (cmd: string, args: Record<string, unknown>) => {
    log.push(`${cmd} ${args.call}${cmd === 'radio_spot' ? ` ${args.hz} ${args.color} ${args.text}` : ''}`);
    if (fail(cmd, String(args.call))) throw 'TCI not connected';
    return null;
  };
  return { log, invoke };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('RadioSpotSync', () => {
  it('sends a spot once, again after 3 minutes or a move of 50 Hz, and deletes it when it leaves the list', async () => {
    let now = 0;
    const r = recorder();
    const sync = new RadioSpotSync('main', r.invoke, () => now);
    const st = (hz: number) => [{ call: 'IK2ABC', hz, color: SPOT_COLOR_NEW, text: 'RTTY' }];
    sync.sync(st(14080000.4));
    for (now = 2000; now < 180_000; now += 2000) sync.sync(st(14080000));
    expect(r.log).toEqual(['radio_spot IK2ABC 14080000 6086778 RTTY']);
    sync.sync(st(14080000));
    expect(r.log).toHaveLength(2);
    sync.sync(st(14080040));
    expect(r.log).toHaveLength(2);
    sync.sync(st(14080060));
    expect(r.log).toHaveLength(3);
    sync.sync([{ call: 'IK2ABC', hz: 14080060, color: SPOT_COLOR_DUPE, text: 'RTTY' }]);
    expect(r.log).toHaveLength(4);
    sync.sync([]);
    expect(r.log.at(-1)).toBe('radio_spot_delete IK2ABC');
    sync.clear();
    expect(r.log).toHaveLength(5);
  });

  it('a spot that failed is sent again by the next sync; a failed delete is forgotten', async () => {
    let failing = true;
    const r = recorder((cmd) => failing && cmd !== 'x');
    const sync = new RadioSpotSync('bandmap', r.invoke, () => 0);
    const list = [{ call: 'K1ABC', hz: 7040000, color: SPOT_COLOR_NEW, text: 'RTTY' }];
    sync.sync(list);
    await settle();
    failing = false;
    sync.sync(list);
    sync.sync(list);
    expect(r.log.filter((l) => l.startsWith('radio_spot K1ABC'))).toHaveLength(2);
    sync.clear();
    expect(sync.sent.size).toBe(0);
  });

  it('a later station of the same call replaces an earlier one', () => {
    const r = recorder();
    const sync = new RadioSpotSync('main', r.invoke, () => 0);
    sync.sync([
      { call: 'A1A', hz: 1, color: 1, text: 'a' },
      { call: 'A1A', hz: 2, color: 1, text: 'b' },
    ]);
    expect(r.log).toEqual(['radio_spot A1A 2 1 b']);
  });
});

describe('cluster spots on the radio', () => {
  function feed(over: { continents?: string[]; loaded?: boolean; dupes?: string[] } = {}) {
    let now = 0;
    const synced: unknown[][] = [];
    const f = new ClusterSpotFeed({
      sync: { sync: (s) => void synced.push([...s]), clear: () => void synced.push([]) },
      segment: (band) => skimSegHz(defaultSkimSegs(), band, 100),
      continents: () => over.continents ?? [],
      keepMin: () => 15,
      countryLoaded: () => over.loaded ?? false,
      continentOf: (call) => (call.startsWith('I') ? 'EU' : call.startsWith('K') ? 'NA' : null),
      isDupe: (call) => (over.dupes ?? []).includes(call),
      now: () => now,
    });
    return { f, synced, at: (t: number) => (now = t) };
  }
  const spot = (call: string, freq_hz: number, spotter = 'IK2XYZ-#') => ({ call, freq_hz, spotter, extra: 1 });

  it('keeps spots inside the band segment and places those on the radio band', () => {
    const { f, synced } = feed({ dupes: ['DL1AAA'] });
    f.add(spot('dl1aaa', 14080000));
    f.add(spot('W1AW', 14200000));
    f.add(spot('JA1XX', 7035000));
    f.add(spot('VK2X', 35_000_000));
    f.add({ call: 'BAD', freq_hz: 'x' });
    f.add(null);
    expect([...f.held.keys()]).toEqual(['DL1AAA', 'JA1XX']);
    f.tick(false, 14074000);
    expect(synced.at(-1)).toEqual([
      { call: 'DL1AAA', hz: 14080000, color: SPOT_COLOR_DUPE, text: 'RTTY CLUSTER de IK2XYZ-#' },
    ]);
    // A spot on another band is kept and placed once the radio goes there.
    f.tick(false, 7040000);
    expect(synced.at(-1)).toEqual([{ call: 'JA1XX', hz: 7035000, color: SPOT_COLOR_NEW, text: 'RTTY CLUSTER de IK2XYZ-#' }]);
  });

  it('clears while the band map is open or no frequency is known, and drops spots after the keep time', () => {
    const { f, synced, at } = feed();
    f.add(spot('DL1AAA', 14080000));
    f.tick(true, 14074000);
    f.tick(false, 0);
    expect(synced).toEqual([[], []]);
    at(15 * 60_000 + 1);
    f.tick(false, 14074000);
    expect(synced.at(-1)).toEqual([]);
    expect(f.held.size).toBe(0);
  });

  it('filters the spotter continent only once the country file is loaded', () => {
    const unloaded = feed({ continents: ['EU'] });
    unloaded.f.add(spot('A1A', 14080000, 'K1ABC'));
    expect(unloaded.f.held.size).toBe(1);
    const loaded = feed({ continents: ['EU'], loaded: true });
    loaded.f.add(spot('A1A', 14080000, 'K1ABC'));
    loaded.f.add(spot('B1B', 14080000, 'ZZ0ZZ'));
    loaded.f.add(spot('C1C', 14080000, 'I2ABC'));
    expect([...loaded.f.held.keys()]).toEqual(['C1C']);
  });

  it('takes payloads apart without trusting them', () => {
    expect(asClusterSpot({ call: ' ', freq_hz: 1 })).toBeNull();
    expect(asClusterSpot({ call: 'A', freq_hz: -1 })).toBeNull();
    expect(asClusterSpot({ call: 'A', freq_hz: 7e6, spotter: 5 })).toMatchObject({ spotter: '' });
  });
});
