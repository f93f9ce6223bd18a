// The traffic list as the window draws it: lines arrive one event at a time (thousands a second in
// a flood), the view takes them at most once per frame.

import { TrafficLog, type TrafficLine } from '../../lib/cluster/traffic';

/** Lines still reach the view when frames do not come (a hidden window). */
const FALLBACK_MS = 100;

export class TrafficView {
  lines = $state.raw<TrafficLine[]>([]);
  #log = new TrafficLog();
  #scheduled = false;

  append(text: string): void {
    this.#log.append(text);
    this.#schedule();
  }

  clear(): void {
    this.#log.clear();
    this.lines = [];
  }

  #schedule(): void {
    if (this.#scheduled) return;
    this.#scheduled = true;
    let frame = 0;
    const flush = () => {
      clearTimeout(timer);
      if (frame) cancelAnimationFrame(frame);
      this.#scheduled = false;
      this.lines = this.#log.lines.slice();
    };
    const timer = setTimeout(flush, FALLBACK_MS);
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(flush);
  }
}
