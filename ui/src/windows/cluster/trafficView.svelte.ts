// The traffic list as the window draws it: lines arrive one event at a time (thousands a second in
// a flood); the view takes them at once after a quiet spell, else at most every TRAFFIC_DRAW_MS.
// Every picture of the window costs a repaint in the web view and another where the program shows
// it: a flood drawn at every animation frame cost as much as the main window's waterfall.

import { TrafficLog, type TrafficLine } from '../../lib/cluster/traffic';
import { Pace } from '../../lib/windows/pace';

export const TRAFFIC_DRAW_MS = 200;

export class TrafficView {
  lines = $state.raw<TrafficLine[]>([]);
  #log = new TrafficLog();
  #pace = new Pace(TRAFFIC_DRAW_MS, () => (this.lines = this.#log.lines.slice()));

  append(text: string): void {
    this.#log.append(text);
    this.#pace.request();
  }

  clear(): void {
    this.#pace.cancel();
    this.#log.clear();
    this.lines = [];
  }
}
