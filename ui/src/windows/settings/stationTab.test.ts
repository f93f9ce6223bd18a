// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async () => null,
  listen: async () => () => {},
  emit: async () => {},
  windowLabel: () => 'settings',
}));

const { default: StationTab } = await import('./StationTab.svelte');
const { settingsStore } = await import('../../lib/stores/settings.svelte');
const { languageStore } = await import('../../lib/stores/language.svelte');

let view: ReturnType<typeof mount> | null = null;
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  languageStore.lang = 'en';
  Object.assign(settingsStore, { operators: [], myCall: '', myName: '', myQth: '', myGrid: '', logFreqMode: 'dial' });
  settingsStore.load();
  view = mount(StationTab, { target: document.body });
  flushSync();
});
afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const rows = () => [...document.querySelectorAll<HTMLTableRowElement>('tbody tr')];
const field = (row: number, f: string) => rows()[row].querySelector<HTMLInputElement>(`input[data-field=${f}]`)!;
const button = (b: string) => document.querySelector<HTMLButtonElement>(`[data-button=${b}]`);
function type(el: HTMLInputElement, text: string): void {
  el.value = text;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}
const stored = () => JSON.parse(localStorage.getItem('zuv-rtty.settings')!);

describe('the Station tab', () => {
  it('stores and shows what it types in the form of each field', () => {
    type(field(0, 'call'), 'ik2abc/p-x');
    type(field(0, 'name'), ' mario2');
    type(field(0, 'qth'), 'milano #1');
    type(field(0, 'grid'), 'jn45ab9');
    expect(['call', 'name', 'qth', 'grid'].map((f) => field(0, f).value)).toEqual(['IK2ABC/PX', ' MARIO', 'MILANO 1', 'JN45AB']);
    expect(stored()).toMatchObject({ myCall: 'IK2ABC/PX', myName: ' MARIO', myQth: 'MILANO 1', myGrid: 'JN45AB' });
    expect(stored().operators).toEqual([{ id: settingsStore.activeOperatorId, call: 'IK2ABC/PX', name: ' MARIO', qth: 'MILANO 1', grid: 'JN45AB' }]);
    expect(rows()[0].textContent).toContain('ACTIVE LOG');
    expect(button('delete-operator')).toBeNull();
  });

  it('adds an operator as the active one; the delete button needs a second click within 3 s', () => {
    type(field(0, 'call'), 'i2aaa');
    button('add-operator')!.click();
    flushSync();
    expect(rows()).toHaveLength(2);
    expect(settingsStore.myCall).toBe('');
    expect(rows()[1].classList.contains('active')).toBe(true);
    const select = document.querySelector<HTMLSelectElement>('select')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(['I2AAA', '(new)']);
    // Editing a profile that is not the active one leaves the station values alone.
    type(field(0, 'name'), 'anna');
    expect([settingsStore.operators[0].name, settingsStore.myName]).toEqual(['ANNA', '']);
    button('delete-operator')!.click();
    flushSync();
    expect(button('delete-operator')!.textContent).toBe('Click again to delete');
    vi.advanceTimersByTime(3000);
    flushSync();
    expect(button('delete-operator')!.textContent).toBe('Delete');
    button('delete-operator')!.click();
    button('delete-operator')!.click();
    flushSync();
    expect(rows()).toHaveLength(1);
    expect([settingsStore.myCall, settingsStore.myName]).toEqual(['I2AAA', 'ANNA']);
  });

  it('chooses the logged frequency and speaks Italian', () => {
    const mark = document.querySelector<HTMLInputElement>('input[value=mark]')!;
    mark.click();
    flushSync();
    expect(settingsStore.logFreqMode).toBe('mark');
    languageStore.lang = 'it';
    flushSync();
    expect(document.body.textContent).toContain('Mio nominativo');
    expect(document.body.textContent).toContain('MARK (dial − tono mark, es. 7.042.875)');
    expect(rows()[0].textContent).toContain('LOG ATTIVO');
  });
});
