// Stand-in for the RTTY tone store until the receive side's front end lands: it holds the tones of
// this window with their defaults and derived space tones, but sends nothing to the back end yet
// (the real store also sends every change with set_rtty_config). The real store replaces this file
// and keeps these members.

const clampTone = (hz: number) => Math.min(20000, Math.max(50, hz));

export class RttyToneStore {
  markHz = $state(2125);
  txMarkHz = $state(2125);
  shiftHz = $state(170);
  baud = $state(45.45);
  reverse = $state(false);
  upper = $state(false);

  get inverted(): boolean {
    return this.reverse !== this.upper;
  }
  get spaceHz(): number {
    return this.inverted ? this.markHz - this.shiftHz : this.markHz + this.shiftHz;
  }
  get txSpaceHz(): number {
    return this.inverted ? this.txMarkHz - this.shiftHz : this.txMarkHz + this.shiftHz;
  }
  get split(): boolean {
    return Math.abs(this.markHz - this.txMarkHz) > 2;
  }

  async setMark(hz: number): Promise<void> {
    this.markHz = clampTone(hz);
    this.txMarkHz = this.markHz;
  }
  async setRxMark(hz: number): Promise<void> {
    this.markHz = clampTone(hz);
  }
  async setUpper(on: boolean): Promise<void> {
    this.upper = on;
  }
}

export const toneStore = new RttyToneStore();
