// A Svelte action for the main window's central column: measures how much of the window's height
// is left for the waterfall and the receive panes once the other parts (and the panels' own
// controls) have theirs, and hands it to the pane-fit store. The parts that give height carry the
// attribute data-fit-part; everything else keeps its natural height. When even the panes' floors
// do not fit, the column is drawn smaller (a transform, so its layout stays that of a wider column;
// "--fit-scale" tells the height handles) until every part is on screen.

import { paneFit } from '../../lib/stores/paneFit.svelte';
import { FIRST_SCALE, MIN_SCALE, PANE_FLOORS, nextScale, rxFloor, rxFloorWithin, type ScaleState } from '../../lib/windows/paneFit';

export function fitPanesToWindow(column: HTMLElement): { destroy: () => void } {
  let state: ScaleState = FIRST_SCALE;
  let frame = 0;

  const apply = (scale: number, available: number) => {
    const s = column.style;
    s.setProperty('--fit-scale', String(scale));
    paneFit.scale = scale;
    if (scale < 1) {
      s.transform = `scale(${scale})`;
      s.transformOrigin = '0 0';
      s.flex = 'none';
      s.width = `${100 / scale}%`;
      s.maxWidth = 'none';
      s.margin = '0';
      s.height = `${available / scale}px`;
    } else {
      for (const p of ['transform', 'transform-origin', 'flex', 'width', 'max-width', 'margin', 'height']) s.removeProperty(p);
    }
  };

  const measure = () => {
    frame = 0;
    const parent = column.parentElement;
    const parts = [...column.children] as HTMLElement[];
    if (!parent || parts.length === 0) return;
    // Layout pixels throughout: the transform does not change them.
    const available = parent.clientHeight - column.offsetTop;
    const style = getComputedStyle(column);
    const pads = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
    const first = parts[0];
    const last = parts[parts.length - 1];
    const content = last.offsetTop + last.offsetHeight - first.offsetTop;
    let fitted = 0;
    for (const el of column.querySelectorAll<HTMLElement>('[data-fit-part]')) fitted += el.offsetHeight;
    const fixed = content - fitted;
    measureRxFloor(available / MIN_SCALE - pads - fixed - PANE_FLOORS.waterfall);
    const floors = paneFit.floors;
    const next = nextScale(state, `${parent.clientWidth}x${available}`, available, pads + fixed + floors.waterfall + floors.rx);
    if (next.scale !== state.scale) apply(next.scale, available);
    state = next;
    const room = Math.floor(available / next.scale - pads - fixed);
    if (paneFit.room !== room) paneFit.room = room;
  };
  // Five lines of the receive panes' font, whatever its size, as far as the window has room for
  // them with the column at its least scale (`left`).
  const measureRxFloor = (left: number) => {
    const body = column.querySelector<HTMLElement>('.rx-panel [data-fit-part]');
    const text = body?.querySelector<HTMLElement>('[data-pane] .text');
    if (!body || !text) return;
    const t = getComputedStyle(text);
    const fiveLines = rxFloor({
      body: body.offsetHeight,
      text: text.clientHeight,
      padding: parseFloat(t.paddingTop) + parseFloat(t.paddingBottom),
      lineHeight: parseFloat(t.lineHeight),
    });
    const floor = rxFloorWithin(fiveLines, left);
    if (paneFit.floorRx !== floor) paneFit.floorRx = floor;
  };
  // Measured in the next frame: what it changes resizes the column again, which a resize observer
  // must not see within its own callback.
  const later = () => {
    if (!frame) frame = requestAnimationFrame(measure);
  };

  // The window, the top bar (it may wrap onto a second row), the column and each of its parts.
  const sizes = new ResizeObserver(later);
  const watch = () => {
    sizes.disconnect();
    const parent = column.parentElement;
    if (parent) {
      sizes.observe(parent);
      for (const el of parent.children) if (el !== column) sizes.observe(el);
    }
    sizes.observe(column);
    for (const el of column.children) sizes.observe(el);
  };
  // A part that comes or goes (the error banner, a panel replaced by its error) is watched anew.
  const children = new MutationObserver(watch);
  children.observe(column, { childList: true });
  if (column.parentElement) children.observe(column.parentElement, { childList: true });
  watch();
  return {
    destroy() {
      if (frame) cancelAnimationFrame(frame);
      children.disconnect();
      sizes.disconnect();
      paneFit.room = null;
    },
  };
}
