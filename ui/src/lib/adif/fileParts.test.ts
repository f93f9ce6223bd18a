import { describe, expect, it } from 'vitest';
import { writeInParts, type PartFlags } from './fileParts';

async function* pieces(list: string[], made: string[]) {
  for (const p of list) {
    made.push(p);
    yield p;
  }
}

describe('writeInParts', () => {
  it('sends one part at a time, in order, making the next one while the program writes', async () => {
    const made: string[] = [];
    const sent: [string, PartFlags][] = [];
    let open = 0;
    let mostOpen = 0;
    const reply = await writeInParts(pieces(['a', 'b', 'c', 'd'], made), async (content, flags) => {
      sent.push([content, flags]);
      mostOpen = Math.max(mostOpen, ++open);
      expect(made.length).toBeLessThanOrEqual(sent.length + 1); // never more than one part ahead
      await new Promise((r) => setTimeout(r, 5));
      open--;
      return `written ${content}`;
    });
    expect(sent).toEqual([
      ['a', { more: true }],
      ['b', { continued: true, more: true }],
      ['c', { continued: true, more: true }],
      ['d', { continued: true }],
    ]);
    expect(mostOpen).toBe(1);
    expect(reply).toBe('written d');
  });

  it('sends a file of one part, or of none, whole', async () => {
    const sent: [string, PartFlags][] = [];
    const write = async (content: string, flags: PartFlags) => void sent.push([content, flags]);
    await writeInParts(pieces(['only'], []), write);
    await writeInParts(pieces([], []), write);
    expect(sent).toEqual([
      ['only', {}],
      ['', {}],
    ]);
  });

  it('rejects with the failure of a part and sends nothing after it', async () => {
    const sent: string[] = [];
    const done = writeInParts(pieces(['a', 'b', 'c', 'd'], []), async (content) => {
      sent.push(content);
      if (content === 'b') throw 'write /x.adi: No space left on device';
    });
    await expect(done).rejects.toBe('write /x.adi: No space left on device');
    expect(sent).toEqual(['a', 'b']);
  });
});
