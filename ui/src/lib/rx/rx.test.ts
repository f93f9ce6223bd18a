import { describe, expect, it, vi } from 'vitest';
import { PaneText, paneLines } from './paneText';
import { callRuns, doubleClickWord, singleClickWord } from './callWords';
import { CleanTextQueue, testLine } from './cleanText';

describe('pane text', () => {
  it('groups the pieces into lines and keeps the lines that did not change as they were', () => {
    const t = new PaneText('cut');
    t.append('CQ TEST DE ', false, 3);
    t.append('IK2XYZ', true, 3);
    t.append('\nDL1ABC 599\n', false, 3);
    t.append('TU', false, 3);
    const text = (ls: ReturnType<typeof paneLines>) => ls.map((l) => [l.pieces.map((p) => p.s).join(''), l.closed]);
    const first = paneLines(t.pieces);
    expect(text(first)).toEqual([
      ['CQ TEST DE IK2XYZ\n', true],
      ['DL1ABC 599\n', true],
      ['TU', false],
    ]);
    // New text on the open line: only that line is a new object.
    t.append(' 73\n', false, 3);
    const second = paneLines(t.pieces, first);
    expect(second[0]).toBe(first[0]);
    expect(second[1]).toBe(first[1]);
    expect(second[2]).not.toBe(first[2]);
    expect(text(second)[2]).toEqual(['TU 73\n', true]);
    // The history drops the oldest line: the others stay.
    t.append('QRZ\n', false, 3);
    const third = paneLines(t.pieces, second);
    expect(text(third).map(([s]) => s)).toEqual(['DL1ABC 599\n', 'TU 73\n', 'QRZ\n']);
    expect(third[0]).toBe(second[1]);
    expect(third[1]).toBe(second[2]);
    expect(paneLines([], third)).toEqual([]);
  });

  it('drops the oldest line at the 21st line feed with a history of 20', () => {
    const t = new PaneText('cut');
    for (let i = 1; i <= 20; i++) t.append(`line ${i}\n`, false, 20);
    expect(t.text.startsWith('line 1\n')).toBe(true);
    t.append('line 21\n', false, 20);
    expect(t.text.startsWith('line 2\n')).toBe(true);
    expect(t.lineFeeds).toBe(20);
  });

  it('extends a segment of the same kind and starts a new one for the other kind', () => {
    const t = new PaneText('cut');
    t.append('CQ T', false, 100);
    t.append('EST', false, 100);
    t.append('DE ME', true, 100);
    t.append('\nOK', false, 100);
    expect(t.pieces.map((p) => [p.tx, p.s])).toEqual([
      [false, 'CQ TEST'],
      [true, 'DE ME'],
      [false, '\n'],
      [false, 'OK'],
    ]);
    expect(new Set(t.pieces.map((p) => p.seg)).size).toBe(3);
  });

  it('drops a first segment without a line feed whole when trimming lines', () => {
    const t = new PaneText('cut');
    t.append('tx words ', true, 1);
    t.append('a\nb\n', false, 1);
    expect(t.text).toBe('b\n');
  });

  it('caps the characters: the STANDARD pane cuts into the oldest text, the DX pane drops whole segments', () => {
    const cut = new PaneText('cut', 10);
    cut.append('AAAAAA', false, 100);
    cut.append('BBBBBB', true, 100);
    expect(cut.text).toBe('AAAABBBBBB');
    const drop = new PaneText('drop', 10);
    drop.append('AAAAAA', false, 100);
    drop.append('BBBBBB', true, 100);
    expect(drop.text).toBe('BBBBBB');
    expect(drop.chars).toBe(6);
  });

  // Texts as the decoders and the transmitter hand them over, one text per event.
  it.each([
    ['a station\'s CR LF (read as two line feeds)', [[false, 'CQ TEST\n\nDE IK2XYZ\n\n']], 'CQ TEST\nDE IK2XYZ\n'],
    ['CR CR LF split over three texts', [[false, 'CQ\n'], [false, '\n'], [false, '\nTEST']], 'CQ\nTEST'],
    ['CR LF as characters', [[false, 'CQ\r\nTEST\r\n']], 'CQ\nTEST\n'],
    ['CR at the end of one text, LF at the start of the next', [[false, 'CQ\r'], [false, '\nTEST']], 'CQ\nTEST'],
    ['a lone CR between words', [[false, 'CQ\rTEST\rDE']], 'CQ\nTEST\nDE'],
    ['line feeds at the top of an empty pane', [[false, '\n\r\nCQ']], 'CQ'],
    ['a transmitted line after a received one, both with their own breaks', [[false, 'TU\n'], [true, '\rIK2XYZ 599\n'], [false, '\nQRZ']], 'TU\nIK2XYZ 599\nQRZ'],
    ['a text of line breaks alone after a complete line', [[false, 'CQ\n'], [false, '\r\n\n']], 'CQ\n'],
  ] as const)('never shows an empty line nor loses text: %s', (_, texts, shown) => {
    const t = new PaneText('cut');
    for (const [tx, text] of texts) t.append(text, tx, 100);
    expect(t.text).toBe(shown);
    expect(t.lineFeeds).toBe([...shown].filter((c) => c === '\n').length);
    expect(t.chars).toBe(shown.length);
  });

  it('keeps the history in lines that show when stations send CR LF', () => {
    const t = new PaneText('drop');
    for (let i = 1; i <= 5; i++) t.append(`line ${i}\n\n`, false, 3);
    expect(t.text).toBe('line 3\nline 4\nline 5\n');
  });

  it('breaks a very long line into pieces without splitting a word', () => {
    const t = new PaneText('cut');
    const words = Array.from({ length: 100 }, (_, i) => `W${i}X`).join(' ');
    for (const ch of words) t.append(ch, false, 100);
    expect(t.pieces.length).toBeGreaterThan(1);
    expect(t.text).toBe(words);
    for (const p of t.pieces.slice(0, -1)) expect(p.s.endsWith(' ')).toBe(true);
  });
});

describe('call chips', () => {
  it('turns calls into chips but never traffic words or locators', () => {
    const runs = callRuns('cq test de ik2xyz/p JN45 QTH 599 dl1abc');
    expect(runs.filter((r) => r.call).map((r) => r.call)).toEqual(['IK2XYZ/P', 'DL1ABC']);
    expect(runs.map((r) => r.text).join('')).toBe('cq test de ik2xyz/p JN45 QTH 599 dl1abc');
    expect(callRuns('5NN TU').some((r) => r.call)).toBe(false);
  });

  it('single clicks: digits are the exchange, traffic words and calls nothing, other words an exchange word', () => {
    expect(singleClickWord('599')).toEqual({ kind: 'exchange', word: '599' });
    expect(singleClickWord('op')).toBe(null);
    expect(singleClickWord('IK2XYZ')).toBe(null);
    expect(singleClickWord('mario')).toEqual({ kind: 'word', word: 'MARIO' });
    expect(singleClickWord('ABCDEFGHIJKLM')).toBe(null);
    expect(doubleClickWord('mario')).toBe('MARIO');
    expect(doubleClickWord('ABCDEFGHIJKLM')).toBe(null);
  });
});

describe('FILTER', () => {
  it.each([
    ['CQ TEST DE IK2XYZ', 'pass'],
    ['DL1ABC 599 001', 'pass'],
    ['ETE TTE', 'fail'],
    ['.,;:!?-=+ ab', 'fail'],
    ['   ', 'fail'],
    ['MY LOC JN45OK', 'pass'],
    ['IK2XYZ HNX', 'ask'],
  ])('%s → %s', (line, verdict) => {
    expect(testLine(line).verdict).toBe(verdict);
  });

  function queue(scp: (calls: string[]) => Promise<unknown>) {
    const out: [string, boolean][] = [];
    const q = new CleanTextQueue({ append: (text, tx) => out.push([text, tx]), scpContainsAny: scp });
    return { q, out };
  }

  it('shows whole clean lines in order, a known call passing only through the SCP list', async () => {
    let release!: (v: unknown) => void;
    const { q, out } = queue((calls) => new Promise((r) => (release = () => r(calls.includes('IK2XYZ') ? 'IK2XYZ' : null))));
    void q.receive('IK2XYZ HNX\r\nCQ TE');
    void q.receive('ST\nETE TTE\n');
    expect(out).toEqual([]);
    release(null);
    await new Promise((r) => setTimeout(r, 0));
    expect(out).toEqual([
      ['IK2XYZ HNX\n', false],
      ['CQ TEST\n', false],
    ]);
    expect(q.pending).toBe('');
  });

  it('holds text without line ends and shows it as one line after 200 characters', async () => {
    const { q, out } = queue(async () => null);
    await q.receive('CQ '.repeat(60));
    expect(out).toEqual([]);
    await q.receive('CQ '.repeat(7));
    expect(out).toHaveLength(1);
    expect(q.pending).toBe('');
  });

  it('puts the pending line before transmitted text; a failed SCP lookup fails the line', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { q, out } = queue(async () => {
      throw 'no list';
    });
    await q.receive('599 TU');
    await q.transmitted('DE ME');
    await q.receive('IK2XYZ HNX\n');
    expect(out).toEqual([
      ['599 TU\n', false],
      ['DE ME', true],
    ]);
    expect(error).toHaveBeenCalledWith('scpContainsAny failed', 'no list');
    error.mockRestore();
  });
});
