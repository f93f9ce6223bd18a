// The main window's share of height between the waterfall and the receive panes: each panel says
// what the operator asked of it (its stored height), the main frame says how much room the window
// leaves them, and both panels draw the fitted heights.

import { PANE_FLOORS, fitPanes, type PaneHeights } from '../windows/paneFit';

export class PaneFitStore {
  /** The stored spectrum + waterfall height. */
  wantWaterfall = $state(340);
  /** The stored height of the receive panes. */
  wantRx = $state(210);
  /** Pixels the window leaves for both; null while not measured (nothing is cut). */
  room = $state<number | null>(null);
  /** The least height of the receive panes (five lines of their font), as measured. */
  floorRx = $state(PANE_FLOORS.rx);
  /** How much smaller the column is drawn when even the floors do not fit (1: not at all). */
  scale = $state(1);

  get floors(): PaneHeights {
    return { waterfall: PANE_FLOORS.waterfall, rx: this.floorRx };
  }

  readonly fitted: PaneHeights = $derived.by(() => {
    const want = { waterfall: this.wantWaterfall, rx: this.wantRx };
    return this.room === null ? want : fitPanes(this.room, want, this.floors);
  });
}

export const paneFit = new PaneFitStore();
