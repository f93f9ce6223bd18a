import { describe, expect, it } from 'vitest';
import { fkeyEventMacro, forwardedKey, forwardedPress, keyAction, serialDigits } from './keys';
import { adhocModeOf, historyBack, splitWords, withHistory } from './adhoc';

const key = (k: string, mods: Partial<{ ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean; repeat: boolean; defaultPrevented: boolean }> = {}) => ({
  key: k,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});
const idle = { onAir: false, autoCqRunning: false, ctrlFkeys: false };

describe('function keys', () => {
  it('fires F-keys, the Ctrl row only while it is on, never with Shift, Alt or the Windows key', () => {
    expect(keyAction(key('F3'), idle)).toEqual({ kind: 'fire', key: 'F3', consume: true });
    expect(keyAction(key('F3', { ctrlKey: true }), idle)).toBe(null);
    expect(keyAction(key('F3', { ctrlKey: true }), { ...idle, ctrlFkeys: true })).toEqual({ kind: 'fire', key: 'CF3', consume: true });
    for (const m of ['shiftKey', 'altKey', 'metaKey']) expect(keyAction(key('F1', { [m]: true }), idle)).toBe(null);
    expect(keyAction(key('F13'), idle)).toBe(null);
  });

  it('a held key fires once: its repeats are taken from the page but fire nothing', () => {
    expect(keyAction(key('F2', { repeat: true }), idle)).toEqual({ kind: 'held', consume: true });
    expect(keyAction(key('F3', { ctrlKey: true, repeat: true }), { ...idle, ctrlFkeys: true })).toEqual({ kind: 'held', consume: true });
    expect(keyAction(key('F3', { ctrlKey: true, repeat: true }), idle)).toBe(null);
    expect(keyAction(key('F2', { repeat: false }), idle)).toEqual({ kind: 'fire', key: 'F2', consume: true });
  });

  it('Escape stops a waiting AUTO CQ without being consumed, aborts a transmission, and leaves a consumed Escape alone', () => {
    expect(keyAction(key('Escape'), { ...idle, autoCqRunning: true })).toEqual({ kind: 'stopAutoCq', consume: false });
    expect(keyAction(key('Escape'), { ...idle, onAir: true })).toEqual({ kind: 'abort', consume: true });
    expect(keyAction(key('Escape', { defaultPrevented: true }), { ...idle, onAir: true })).toBe(null);
    expect(keyAction(key('Escape'), idle)).toBe(null);
  });

  it('maps "fkey" events, and takes only the digits of a SERIAL entry', () => {
    expect([fkeyEventMacro('F5', false, false), fkeyEventMacro('F5', true, false), fkeyEventMacro('F5', true, true)]).toEqual(['F5', null, 'CF5']);
    expect([serialDigits('0a4b2'), serialDigits('abc')]).toEqual(['042', null]);
  });
});

describe('keys of the other windows, for the main window', () => {
  it('hands over one press per key, keeps the F-keys from the page, leaves other keys alone', () => {
    const cases: [string, ReturnType<typeof key>, boolean, ReturnType<typeof forwardedKey>][] = [
      ['F8', key('F8'), false, { send: { key: 'F8', ctrl: false }, consume: true }],
      ['F8 held', key('F8', { repeat: true }), false, { send: null, consume: true }],
      ['Ctrl+F3, Ctrl row on', key('F3', { ctrlKey: true }), true, { send: { key: 'F3', ctrl: true }, consume: true }],
      ['Ctrl+F3, Ctrl row off', key('F3', { ctrlKey: true }), false, null],
      ['Shift+F1', key('F1', { shiftKey: true }), false, null],
      ['Alt+F4', key('F4', { altKey: true }), false, null],
      ['Escape', key('Escape'), false, { send: { key: 'Escape', ctrl: false }, consume: false }],
      ['Escape held', key('Escape', { repeat: true }), false, null],
      ['a letter', key('a'), false, null],
    ];
    for (const [what, e, ctrlFkeys, want] of cases) expect(forwardedKey(e, ctrlFkeys), what).toEqual(want);
  });

  it('the main window acts on a handed-over key as on its own press; anything else is dropped', () => {
    const escape = forwardedPress({ key: 'Escape', ctrl: false })!;
    expect(keyAction(escape, { ...idle, onAir: true })).toEqual({ kind: 'abort', consume: true });
    expect(keyAction(escape, { ...idle, autoCqRunning: true })).toEqual({ kind: 'stopAutoCq', consume: false });
    expect(keyAction(escape, idle)).toBe(null);
    expect(keyAction(forwardedPress({ key: 'F3', ctrl: true })!, { ...idle, ctrlFkeys: true })).toEqual({ kind: 'fire', key: 'CF3', consume: true });
    for (const bad of [null, 'F1', { key: 'F13' }, { key: 5 }, { key: 'a' }]) expect(forwardedPress(bad)).toBe(null);
  });
});

describe('ad-hoc send', () => {
  it('reads the stored mode, splits typed words at the last space', () => {
    expect([adhocModeOf('line'), adhocModeOf('char'), adhocModeOf('LINE'), adhocModeOf(null)]).toEqual(['line', 'char', 'word', 'word']);
    expect(splitWords('CQ TEST ')).toEqual({ send: 'CQ TEST ', keep: '' });
    expect(splitWords('CQ TE')).toEqual({ send: 'CQ ', keep: 'TE' });
    expect(splitWords('CQ')).toEqual({ send: '', keep: 'CQ' });
  });

  it('keeps 20 trimmed entries, newest first, without repeating the newest; arrow up stops at the oldest', () => {
    let h: string[] = [];
    for (const t of ['a', ' a ', '', 'b']) h = withHistory(h, t);
    expect(h).toEqual(['b', 'a']);
    for (let i = 0; i < 25; i++) h = withHistory(h, `x${i}`);
    expect(h).toHaveLength(20);
    expect(h[0]).toBe('x24');
    let pos = -1;
    const two = ['new', 'old'];
    const seen = [0, 1, 2].map(() => two[(pos = historyBack(pos, two.length))]);
    expect(seen).toEqual(['new', 'old', 'old']);
  });
});
