// The waterfall's picture as a ring of rows: a new row is written over the oldest one, and the
// canvas on screen shows the ring from its newest row downwards, in at most two pieces. Scrolling
// therefore never copies the picture onto itself; each row costs one row written and two blits.

/** One piece of the ring shown on screen: `lines` device-pixel lines from ring line `from` go to line `to`. */
export interface RingPiece {
  from: number;
  lines: number;
  to: number;
}

export class RowRing {
  /** Device-pixel lines in the ring: the picture's height rounded up to whole rows. */
  readonly height: number;
  readonly rowHeight: number;
  /** The first line of the newest row. */
  head = 0;

  constructor(pictureHeight: number, rowHeight: number) {
    this.rowHeight = Math.max(1, Math.round(rowHeight));
    this.height = Math.max(1, Math.ceil(Math.max(1, pictureHeight) / this.rowHeight)) * this.rowHeight;
  }

  /** Makes room for a new row above the newest one; returns the ring line where it goes. */
  advance(): number {
    this.head = (this.head - this.rowHeight + this.height) % this.height;
    return this.head;
  }

  /** The pieces that show `visible` lines of the picture, newest at the top. */
  pieces(visible: number): RingPiece[] {
    const want = Math.min(Math.max(0, visible), this.height);
    const first = Math.min(want, this.height - this.head);
    const out: RingPiece[] = [];
    if (first > 0) out.push({ from: this.head, lines: first, to: 0 });
    if (want > first) out.push({ from: 0, lines: want - first, to: first });
    return out;
  }
}
