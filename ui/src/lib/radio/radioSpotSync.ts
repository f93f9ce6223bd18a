// Keeps the spots that one owner (the main window, or the band map) shows on the radio's panadapter
// in step with a list of stations, sending only the differences.

export interface RadioStation {
  call: string;
  /** Radio frequency, hertz. */
  hz: number;
  color: number;
  text: string;
}

interface Sent {
  hz: number;
  color: number;
  text: string;
  at: number;
}

/** A spot moved less than this is not sent again... */
export const SPOT_MOVE_HZ = 50;
/** ...unless it was last sent this long ago. */
export const SPOT_REFRESH_MS = 180_000;

/** Colours of a spot: a call already worked on the band (red) and any other (green). */
export const SPOT_COLOR_DUPE = 16734800;
export const SPOT_COLOR_NEW = 6086778;

export type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export class RadioSpotSync {
  readonly sent = new Map<string, Sent>();

  constructor(
    readonly owner: 'main' | 'bandmap',
    private readonly invoke: Invoke,
    private readonly now: () => number = Date.now,
  ) {}

  sync(stations: readonly RadioStation[]): void {
    const wanted = new Map<string, RadioStation>();
    for (const s of stations) wanted.set(s.call, s);
    for (const call of [...this.sent.keys()]) {
      if (wanted.has(call)) continue;
      this.sent.delete(call);
      this.invoke('radio_spot_delete', { owner: this.owner, call }).catch(() => {});
    }
    const now = this.now();
    for (const s of wanted.values()) {
      const prev = this.sent.get(s.call);
      if (
        prev &&
        prev.color === s.color &&
        prev.text === s.text &&
        Math.abs(prev.hz - s.hz) < SPOT_MOVE_HZ &&
        now - prev.at < SPOT_REFRESH_MS
      ) {
        continue;
      }
      const entry: Sent = { hz: s.hz, color: s.color, text: s.text, at: now };
      this.sent.set(s.call, entry);
      const args = { owner: this.owner, call: s.call, hz: Math.round(s.hz), color: s.color, text: s.text };
      this.invoke('radio_spot', args).catch(() => {
        // Sent again by the next sync, unless a newer send of the call took its place.
        if (this.sent.get(s.call) === entry) this.sent.delete(s.call);
      });
    }
  }

  clear(): void {
    this.sync([]);
  }
}
