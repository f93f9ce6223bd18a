// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('../../lib/shell/shell', async (real) => ({
  ...(await real<typeof import('../../lib/shell/shell')>()),
  invoke: async () => null,
  listen: async () => () => {},
  emit: async () => {},
  windowLabel: () => 'log',
}));

const { default: CellEditor } = await import('./CellEditor.svelte');
const { LogView } = await import('./logView.svelte');

let shown: ReturnType<typeof mount> | null = null;
afterEach(() => {
  if (shown) unmount(shown);
  shown = null;
  document.body.innerHTML = '';
});

describe('the cell editor', () => {
  it('keeps what was typed when its row is drawn again after scrolling away', () => {
    const view = new LogView();
    view.editing = { id: 'q1', column: 'note', table: 'main', text: 'old note' };
    const open = () => {
      shown = mount(CellEditor, { target: document.body, props: { view, edit: view.editing! } });
      flushSync();
      return document.querySelector<HTMLInputElement>('input.cell-editor')!;
    };
    const input = open();
    expect(input.value).toBe('old note');
    input.value = 'new note';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    // The row leaves the rows in view: the editor goes without a blur, the edit stays open.
    unmount(shown!);
    shown = null;
    expect(view.editing?.text).toBe('new note');
    expect(open().value).toBe('new note');
  });
});
