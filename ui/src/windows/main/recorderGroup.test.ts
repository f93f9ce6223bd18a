import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const sent: string[] = [];
let running: unknown = null;
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push(cmd);
    if (cmd === 'rec_status') return running;
    if (cmd === 'rec_start')
      return { active: true, elapsed: 0, seconds: args.seconds, stem: 's', dir: '/r', iq: args.iq, iqOk: false, dropped: 0, iqFull: false, error: '', saving: false };
    return null;
  },
  listen: async () => () => {},
  emit: async () => {},
  windowLabel: () => 'main',
}));

const { default: RecorderGroup } = await import('./RecorderGroup.svelte');
const { recorderStore } = await import('../../lib/stores/recorder.svelte');
const { rigView, EMPTY_RIG } = await import('../../lib/stores/rigView.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');
const { skimmerStore } = await import('../../lib/stores/skimmer.svelte');

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  flushSync();
};
const q = <T extends Element>(sel: string) => document.querySelector<T>(sel)!;

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

describe('the REC group', () => {
  it('learns a running recording at start, counts down, and only the running one can be stopped while transmitting', async () => {
    languageStore.set('en');
    running = { active: true, elapsed: 1, seconds: 600, stem: 's', dir: '/r', iq: true, iqOk: false, dropped: 0, iqFull: false, error: '', saving: false };
    rigView.rig = { ...EMPTY_RIG, ptt: true };
    view = mount(RecorderGroup, { target: document.body });
    await settle();
    const rec = q<HTMLButtonElement>('[data-rec-button]');
    expect(rec.textContent).toBe('■ REC 09:59');
    expect(rec.disabled).toBe(false);
    expect(rec.classList.contains('on')).toBe(true);
    expect(q<HTMLSelectElement>('[data-rec-minutes]').disabled).toBe(true);
    expect(q<HTMLInputElement>('[data-rec-iq]').disabled).toBe(true);
    expect(q<HTMLButtonElement>('[data-rec-dest]').disabled).toBe(true);
    recorderStore.state = { ...recorderStore.state!, active: false, elapsed: 600 };
    flushSync();
    expect(rec.textContent).toBe('● REC');
    expect(rec.disabled).toBe(true);
    expect(q('[data-rec-message]').textContent).toBe('SAVED (no I/Q received)');
    expect(q('[data-rec-message]').getAttribute('title')).toBe('/r/s');
    expect([...q('[data-rec-minutes]').querySelectorAll('option')].map((o) => o.textContent)).toEqual(['1 min', '3 min', '5 min', '10 min']);
    expect(q('[data-rec-folder]').getAttribute('title')).toBe('Open the folder of the last recording (Documents/ZUV-RTTY Recordings)');
    rigView.rig = { ...EMPTY_RIG, ptt: false };
    flushSync();
    expect(rec.disabled).toBe(false);
  });

  it('says the files are still being saved after a stop the disk holds up, then the outcome', async () => {
    languageStore.set('en');
    running = null;
    view = mount(RecorderGroup, { target: document.body });
    await settle();
    const saving = { active: false, elapsed: 42, seconds: 180, stem: 's', dir: '/r', iq: false, iqOk: false, dropped: 0, iqFull: false, error: '', saving: true };
    recorderStore.state = saving;
    flushSync();
    const message = () => document.querySelector('[data-rec-message]');
    expect(message()?.textContent).toBe('SAVING…');
    expect(message()?.classList.contains('failed')).toBe(false);
    expect(q<HTMLButtonElement>('[data-rec-button]').textContent).toBe('● REC');
    languageStore.set('it');
    flushSync();
    expect(message()?.textContent).toBe('SALVATAGGIO…');
    languageStore.set('en');
    recorderStore.state = { ...saving, saving: false };
    flushSync();
    expect(message()?.textContent).toBe('SAVED');
    recorderStore.state = { ...saving, saving: false, error: 'cannot write s.mp3: No space left on device' };
    flushSync();
    expect(message()?.textContent).toBe('cannot write s.mp3: No space left on device');
    expect(message()?.classList.contains('failed')).toBe(true);
    recorderStore.state = null;
  });

  it("shows the skimmer's failure as a failed message, before the recording's own", async () => {
    languageStore.set('en');
    running = null;
    view = mount(RecorderGroup, { target: document.body });
    await settle();
    expect(document.querySelector('[data-skimmer-error]')).toBeNull();
    skimmerStore.error = 'skimmer: TCI not connected';
    recorderStore.error = 'disk full';
    flushSync();
    const shown = [...document.querySelectorAll('[data-rec-group] .message')];
    expect(shown.map((m) => [m.textContent, m.classList.contains('failed')])).toEqual([
      ['skimmer: TCI not connected', true],
      ['disk full', true],
    ]);
    expect(shown[0].hasAttribute('data-skimmer-error')).toBe(true);
    skimmerStore.error = null;
    recorderStore.error = '';
  });
});
