import { describe, expect, it } from 'vitest';
import type { UpdateInfo, UpdateProgress } from '../ipc/types';
import { UpdateStore, type UpdateDeps } from './update.svelte';

const INFO: UpdateInfo = {
  version: '2.2.0',
  current: '2.1.9',
  notesEn: 'Better',
  notesIt: 'Meglio',
  url: 'https://localhost/files/pkg.tar.gz',
  size: 10485760,
  sha256: 'ab'.repeat(32),
};

function fake(over: Partial<UpdateDeps> = {}) {
  const calls: string[] = [];
  let progress: ((p: UpdateProgress) => void) | null = null;
  const deps: Partial<UpdateDeps> = {
    check: async () => INFO,
    download: async (info) => {
      calls.push(`download ${JSON.stringify(info)}`);
      progress?.({ done: 3145728, total: 0 });
      return '/tmp/zuv-rtty-update-0/ZUV-RTTY_2.2.0_linux-x64.tar.gz';
    },
    install: async (path) => void calls.push(`install ${path}`),
    whatsNew: async () => void calls.push('whats_new'),
    onProgress: async (h) => {
      progress = h;
      calls.push('listen');
      return () => {
        progress = null;
        calls.push('unlisten');
      };
    },
    ...over,
  };
  return { store: new UpdateStore(deps), calls, listening: () => progress !== null, send: (p: UpdateProgress) => progress?.(p) };
}

type Check = UpdateDeps['check'];
const offer: Check = async () => INFO;
const nothing: Check = async () => null;
const failing: Check = async () => Promise.reject('update check failed: timeout');

describe('UpdateStore', () => {
  it.each([
    ['a newer release', offer, false, 'available', true],
    ['a newer release (asked)', offer, true, 'available', true],
    ['nothing newer at start-up', nothing, false, 'uptodate', false],
    ['nothing newer (asked)', nothing, true, 'uptodate', true],
    ['a failure at start-up', failing, false, 'error', false],
    ['a failure (asked)', failing, true, 'error', true],
  ] as const)('%s: phase %s, dialog open %s', async (_, check, manual, phase, open) => {
    const f = fake({ check });
    await f.store.check(manual);
    expect(f.store.phase).toBe(phase);
    expect(f.store.open).toBe(open);
    expect(f.store.manual).toBe(manual);
    if (phase === 'error') expect(f.store.error).toBe('update check failed: timeout');
  });

  it('checks at start once per page', async () => {
    let checks = 0;
    const f = fake({
      check: async () => {
        checks++;
        return null;
      },
    });
    f.store.checkAtStart();
    f.store.checkAtStart();
    await Promise.resolve();
    expect(checks).toBe(1);
    expect(f.store.checkedAtStart).toBe(true);
  });

  it('downloads with the four keys, follows progress, installs the path and stops listening', async () => {
    const f = fake();
    await f.store.check();
    await f.store.downloadAndInstall();
    expect(f.calls).toEqual([
      'listen',
      `download ${JSON.stringify(INFO)}`,
      'install /tmp/zuv-rtty-update-0/ZUV-RTTY_2.2.0_linux-x64.tar.gz',
      'unlisten',
    ]);
    expect(f.store.phase).toBe('installing');
    // A progress event without a total keeps the expected size.
    expect([f.store.done, f.store.total]).toEqual([3145728, 10485760]);
  });

  it('a refused download shows its text and stops listening', async () => {
    const f = fake({ download: async () => Promise.reject('downloaded file is damaged (SHA-256 mismatch)') });
    await f.store.check();
    await f.store.downloadAndInstall();
    expect(f.store.phase).toBe('error');
    expect(f.store.error).toBe('downloaded file is damaged (SHA-256 mismatch)');
    expect(f.listening()).toBe(false);
    expect(f.calls.filter((c) => c.startsWith('install'))).toEqual([]);
  });

  it('without an offered release nothing is downloaded', async () => {
    const f = fake();
    await f.store.downloadAndInstall();
    expect(f.calls).toEqual([]);
    expect(f.store.phase).toBe('idle');
  });

  it('"Later" closes; it returns to idle except while downloading or installing', async () => {
    const f = fake();
    await f.store.check(false);
    f.store.later();
    expect([f.store.open, f.store.phase]).toEqual([false, 'idle']);
    f.store.phase = 'downloading';
    f.store.later();
    expect(f.store.phase).toBe('downloading');
  });

  it('a failed "What\'s new" keeps its text where the tab shows it, until the next try', async () => {
    let fail = true;
    const f = fake({ whatsNew: async () => (fail ? Promise.reject('WHATS-NEW.txt not found') : undefined) });
    await f.store.whatsNew();
    expect(f.store.whatsNewError).toBe('WHATS-NEW.txt not found');
    expect(f.store.error).toBe('WHATS-NEW.txt not found');
    expect(f.store.phase).toBe('idle');
    fail = false;
    await f.store.whatsNew();
    expect(f.store.whatsNewError).toBeNull();
  });
});
