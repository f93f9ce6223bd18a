// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const sent: string[] = [];
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push(`${cmd} ${JSON.stringify(args)}`);
    if (cmd === 'tci_status') return [{ kind: 'disconnected' }, null];
    return null;
  },
  listen: async () => () => {},
  emit: async () => {},
  windowLabel: () => 'main',
}));

const { default: TciControl } = await import('./TciControl.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  flushSync();
};

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  sent.length = 0;
});

async function show() {
  view = mount(TciControl, { target: document.body, props: { report: () => {} } });
  await settle();
  return {
    field: document.querySelector<HTMLInputElement>('input.url')!,
    connect: document.querySelector<HTMLButtonElement>('button.connect')!,
  };
}

describe('the TCI address field', () => {
  it('connects to the address the field shows, also when the text came without an input event', async () => {
    const { field, connect } = await show();
    expect(field.value).toBe('ws://127.0.0.1:50001');
    // An input method committing while another window takes the focus changes the text silently.
    field.value = 'ws://192.168.1.20:40001';
    connect.click();
    await settle();
    expect(sent.filter((s) => s.startsWith('tci_connect '))).toEqual(['tci_connect {"url":"ws://192.168.1.20:40001"}']);
    // From then on the field is the operator's: the stored address no longer replaces it.
    localStorage.setItem('zuv-rtty.settings', JSON.stringify({ tciUrl: 'ws://10.0.0.5:50001' }));
    settingsStore.load();
    await settle();
    expect(field.value).toBe('ws://192.168.1.20:40001');
    localStorage.clear();
  });

  it('keeps typed text when the stored settings arrive afterwards', async () => {
    localStorage.setItem('zuv-rtty.settings', JSON.stringify({ tciUrl: 'ws://10.0.0.5:50001' }));
    const { field, connect } = await show();
    field.value = 'ws://127.0.0.1:40001';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    settingsStore.load();
    await settle();
    expect(field.value).toBe('ws://127.0.0.1:40001');
    connect.click();
    await settle();
    expect(sent.filter((s) => s.startsWith('tci_connect '))).toEqual(['tci_connect {"url":"ws://127.0.0.1:40001"}']);
    localStorage.clear();
  });
});
