import { describe, expect, it } from 'vitest';
import { acceptsClusterSpot, type SpotFilter } from './acceptSpot';
import { clusterStatusTextIn } from './statusText';
import { clusterPortOf } from './port';
import { buttonFace, buttonTip, commandsOf, readButtonsFile, buttonsFileText, joinPath, baseName } from './buttons';
import { TrafficLog, lineKind, trafficChanges, TRAFFIC_MAX, type TrafficLine } from './traffic';
import { CommandHistory } from './commandHistory';
import { defaultSkimSegs } from '../settings/defaults';
import { skimSegHz } from '../settings/derived';

const it_ = (it: string) => it;
const en_ = (_: string, en: string) => en;

describe('acceptClusterSpot with the default segments', () => {
  const segs = defaultSkimSegs();
  const continentOf = (call: string) => (/^(I|DL|G)/.test(call) ? 'EU' : /^(K|W|VE)/.test(call) ? 'NA' : /^JA/.test(call) ? 'AS' : null);
  const filter = (continents: string[], countryLoaded = true): SpotFilter => ({
    segment: (band) => skimSegHz(segs, band, 100),
    continents,
    continentOf,
    countryLoaded,
  });
  const cases: [number, string, string[], boolean, boolean][] = [
    // kHz, spotter, continents, country file loaded, accepted
    [14080.5, 'DL1ABC', [], true, true],
    [14060, 'DL1ABC', [], true, true], // lower edge of 20 m's 100 kHz segment
    [14160, 'DL1ABC', [], true, true], // upper edge
    [14059.9, 'DL1ABC', [], true, false],
    [14160.1, 'DL1ABC', [], true, false],
    [7030, 'K1ABC', [], true, true],
    [7131, 'K1ABC', [], true, false],
    [10120, 'K1ABC', [], true, true],
    [3580, 'K1ABC', [], true, true],
    [1840, 'K1ABC', [], true, true],
    [28100, 'K1ABC', [], true, true],
    [50100, 'K1ABC', [], true, false], // 6 m: a known band without a skimmer segment
    [5000, 'K1ABC', [], true, false], // outside every band
    [14080, 'DL1ABC', ['EU'], true, true],
    [14080, 'K1ABC', ['EU'], true, false],
    [14080, 'K1ABC', ['EU', 'NA'], true, true],
    [14080, 'ZZ9ZZ', ['EU'], true, false], // spotter unknown to the country file
    [14080, 'ZZ9ZZ', ['EU'], false, true], // country file not loaded yet: no continent test
    [14080, 'JA1ZLO', ['AS'], true, true],
  ];
  it.each(cases)('%s kHz from %s, continents %j (file loaded %s): %s', (khz, spotter, continents, loaded, accepted) => {
    expect(acceptsClusterSpot({ freq_hz: khz * 1000, spotter }, filter(continents, loaded))).toBe(accepted);
  });

  it('refuses a frequency that is not a number', () => {
    expect(acceptsClusterSpot({ freq_hz: NaN, spotter: 'DL1ABC' }, filter([]))).toBe(false);
  });
});

describe('clusterStatusText', () => {
  const cases: [string, string][] = [
    ['Cluster off', 'Cluster spento'],
    ['Connecting to dxfun.com:8000…', 'Connessione a dxfun.com:8000…'],
    ['Connected to 127.0.0.1:7300', 'Connesso a 127.0.0.1:7300'],
    ['Cluster closed the connection: trying again in 30 s', 'Il cluster ha chiuso la connessione — nuovo tentativo tra 30 s'],
    ['Cluster error: Connection refused — trying again in 30 s', 'Errore cluster: Connection refused — nuovo tentativo tra 30 s'],
    ['cluster.example:8000 not answering — trying again in 30 s', 'cluster.example:8000 non risponde — nuovo tentativo tra 30 s'],
    ['Cluster error: host not answering — trying again in 30 s', 'Errore cluster: host not answering — nuovo tentativo tra 30 s'],
    ['Something else', 'Something else'],
    ['', ''],
  ];
  it.each(cases)('%s', (en, it) => {
    expect(clusterStatusTextIn(en, it_)).toBe(it);
    expect(clusterStatusTextIn(en, en_)).toBe(en);
  });
});

describe('clusterPortOf', () => {
  it.each([
    [8000, 8000],
    ['7300', 7300],
    [65535, 65535],
    [65535.4, 65535],
    [65535.6, null], // rounds to 65536
    [0.4, null],
    [0.6, 1],
    [0, null],
    [-1, null],
    ['', null],
    ['abc', null],
    [NaN, null],
    [Infinity, null],
  ])('%s → %s', (v, port) => expect(clusterPortOf(v)).toBe(port));
});

describe('preset buttons', () => {
  it('splits a button into its commands', () => {
    expect(commandsOf('clear/spots all|accept/spots on hf/rtty')).toEqual(['clear/spots all', 'accept/spots on hf/rtty']);
    expect(commandsOf(' sh/dx 30 | | ')).toEqual(['sh/dx 30']);
    expect(commandsOf('   ')).toEqual([]);
  });

  it('shows the label, else the command, else "—"; the tip names the commands', () => {
    expect(buttonFace({ label: ' WHO ', command: 'who' })).toBe('WHO');
    expect(buttonFace({ label: '', command: 'sh/dx 30' })).toBe('sh/dx 30');
    expect(buttonFace({ label: '', command: '  ' })).toBe('—');
    expect(buttonTip({ label: 'X', command: 'a|b' }, en_)).toBe('Sends: a  ·  b\nRight-click: edit');
    expect(buttonTip({ label: '', command: '' }, it_)).toBe('Tasto libero\nTasto destro: modifica');
  });

  it('reads button files: a bare list, a list of 30, entries that are not buttons', () => {
    const three = readButtonsFile(JSON.stringify([{ label: 'A', command: 'a' }, { command: 'b' }, { label: 3 }]));
    expect(three).toHaveLength(21);
    expect(three.slice(0, 4)).toEqual([
      { label: 'A', command: 'a' },
      { label: '', command: 'b' },
      { label: '3', command: '' },
      { label: '', command: '' },
    ]);
    const thirty = Array.from({ length: 30 }, (_, i) => ({ label: `B${i}`, command: `c${i}` }));
    const read = readButtonsFile(JSON.stringify({ kind: 'anything', macros: thirty }));
    expect(read).toEqual(thirty.slice(0, 21));
    expect(readButtonsFile(JSON.stringify({ macros: [null, 5, 'x', [], { label: 'ok', command: 'who' }] }))[0]).toEqual({ label: 'ok', command: 'who' });
    expect(() => readButtonsFile('{"kind":"zuv-rtty-cluster"}')).toThrow('not a cluster buttons file');
    expect(() => readButtonsFile('not json')).toThrow();
  });

  it('writes the file it reads', () => {
    const macros = readButtonsFile('[{"label":"<b>X</b>","command":"sh/dx"}]');
    const text = buttonsFileText(macros);
    expect(JSON.parse(text).kind).toBe('zuv-rtty-cluster');
    expect(text).toContain('\n  "macros": [');
    expect(readButtonsFile(text)).toEqual(macros);
  });

  it('joins paths with the folder\'s separator', () => {
    expect(joinPath('/home/op/MACROS', 'a.json')).toBe('/home/op/MACROS/a.json');
    expect(joinPath('C:\\ZUV\\MACROS', 'a.json')).toBe('C:\\ZUV\\MACROS\\a.json');
    expect(baseName('/home/op/MACROS/CLUSTER_MY BUTTONS.json')).toBe('CLUSTER_MY BUTTONS.json');
  });
});

describe('traffic', () => {
  it('keeps at most 350 lines, dropping to the last 300', () => {
    const log = new TrafficLog();
    for (let i = 1; i <= 350; i++) log.append(`line ${i}`);
    expect(log.lines).toHaveLength(TRAFFIC_MAX);
    log.append('line 351');
    expect(log.lines).toHaveLength(301);
    expect(log.lines[0].text).toBe('line 51');
    for (let i = 0; i < 10_000; i++) log.append(`x ${i}`);
    expect(log.lines.length).toBeLessThanOrEqual(TRAFFIC_MAX);
    expect(new Set(log.lines.map((l) => l.id)).size).toBe(log.lines.length);
  });

  it('the drawn list drops what the log dropped and adds only the new lines', () => {
    const log = new TrafficLog();
    const shown: TrafficLine[] = [];
    const draw = () => {
      const { drop, add } = trafficChanges(
        shown.map((l) => l.id),
        log.lines,
      );
      shown.splice(0, drop);
      shown.push(...add);
      return add.length;
    };
    for (let i = 0; i < 340; i++) log.append(`a ${i}`);
    expect(draw()).toBe(340);
    for (let i = 0; i < 45; i++) log.append(`b ${i}`); // crosses the limit: the oldest 50 go
    expect(draw()).toBe(45);
    expect(shown).toEqual(log.lines);
    expect(draw()).toBe(0);
    // Cleared, then new lines before the next frame: everything drawn is replaced.
    log.clear();
    log.append('after clear');
    expect(draw()).toBe(1);
    expect(shown.map((l) => l.text)).toEqual(['after clear']);
    log.clear();
    expect(draw()).toBe(0);
    expect(shown).toEqual([]);
  });

  it.each([
    ['> sh/dx 30', 'sent'],
    ['*** Cluster off', 'system'],
    ['DX de N0CALL: 14080.5 X0ABC rtty 1234Z', 'spot'],
    ['dx de n0call: 14080.5 x0abc 1234z', 'spot'],
    ['DX de', 'plain'],
    ['<b>hello</b>', 'plain'],
  ])('%s is %s', (text, kind) => expect(lineKind(text)).toBe(kind));
});

describe('command history', () => {
  it('walks back and forward; a repeated command moves to the end', () => {
    const h = new CommandHistory();
    expect(h.up()).toBeNull();
    h.push('a');
    h.push('b');
    h.push('c');
    expect([h.up(), h.up(), h.up(), h.up()]).toEqual(['c', 'b', 'a', 'a']);
    expect([h.down(), h.down(), h.down()]).toEqual(['b', 'c', '']);
    h.push('a');
    expect(h.entries).toEqual(['b', 'c', 'a']);
    expect(h.up()).toBe('a');
  });
});
