// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const dialogAnswers: unknown[] = [];
vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async () => null,
  listen: async () => () => {},
  emit: async () => {},
  windowLabel: () => 'settings',
  openDialog: async () => dialogAnswers.shift() ?? null,
}));

const { default: LogUdpTab } = await import('./LogUdpTab.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');

let view: ReturnType<typeof mount> | null = null;
beforeEach(() => {
  localStorage.clear();
  languageStore.lang = 'en';
  Object.assign(settingsStore, { udpEnabled: false, udpHost: '127.0.0.1', udpPort: 2333, udpFormat: 'adif', udpLive: true, adifFolder: '' });
  view = mount(LogUdpTab, { target: document.body });
  flushSync();
});
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
});

const el = <T extends HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
function commit(sel: string, value: string): void {
  const input = el<HTMLInputElement>(sel);
  input.value = value;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}
function choose(format: string): void {
  const select = el<HTMLSelectElement>('[data-select=udp-format]');
  select.value = format;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}
const liveText = () => el('[data-check=udp-live]').closest('label')!.textContent!.trim();

describe('the Log & UDP tab', () => {
  it('drops a port that is no whole number from 1 to 65535 and rounds one that is', () => {
    for (const typed of ['0', '65536', '', 'abc']) {
      commit('[data-input=udp-port]', typed);
      expect([settingsStore.udpPort, el<HTMLInputElement>('[data-input=udp-port]').value]).toEqual([2333, '2333']);
    }
    commit('[data-input=udp-port]', '12060.4');
    expect(settingsStore.udpPort).toBe(12060);
    commit('[data-input=udp-host]', '  192.168.1.255 ');
    expect([settingsStore.udpHost, el<HTMLInputElement>('[data-input=udp-host]').value]).toEqual(['192.168.1.255', '192.168.1.255']);
  });

  it('moves a proposed port with the format, keeps one set by hand, and offers live status outside ADIF', () => {
    expect(el<HTMLInputElement>('[data-check=udp-live]').disabled).toBe(true);
    expect(liveText()).toMatch(/ \(WSJT-X or N1MM\+ format only\)$/);
    choose('wsjtx');
    expect(settingsStore.udpPort).toBe(2237);
    expect(el<HTMLInputElement>('[data-check=udp-live]').disabled).toBe(false);
    expect(liveText()).toMatch(/\(WSJT-X Status\)$/);
    choose('n1mm');
    expect(settingsStore.udpPort).toBe(12060);
    expect(liveText()).toMatch(/\(N1MM\+ RadioInfo \+ LookupInfo\)$/);
    commit('[data-input=udp-port]', '5000');
    choose('adif');
    expect(settingsStore.udpPort).toBe(5000);
    expect(settingsStore.udpLive).toBe(true);
  });

  it('shows the ADIF folder, stores a chosen one trimmed, and offers Default only for a chosen one', async () => {
    const path = () => el('[data-row=adif-file] .path').textContent;
    expect(path()).toBe('Documents/ZUV-RTTY');
    expect(document.querySelector('[data-button=adif-default]')).toBeNull();
    dialogAnswers.push(' /home/op/adif ');
    el<HTMLButtonElement>('[data-button=adif-folder]').click();
    await vi.waitFor(() => expect(settingsStore.adifFolder).toBe('/home/op/adif'));
    flushSync();
    expect(path()).toBe('/home/op/adif');
    el<HTMLButtonElement>('[data-button=adif-default]').click();
    flushSync();
    expect(settingsStore.adifFolder).toBe('');
    expect(document.querySelector('[data-button=adif-default]')).toBeNull();
  });
});
