// The width of the waterfall's view in hertz: set by the receive filter controller and by the
// waterfall's span buttons, shown by the waterfall.

import { DEFAULT_SPAN } from './filterRules';

export class SpanStore {
  span = $state<number>(DEFAULT_SPAN);
}
