// The main window's view of the radio: the latest rig state, filled by the top bar (tci_status at
// its start, then every "tci:rig"), read by the main window's panels and its own work.

import type { TciRigState } from '../ipc/types';

export const EMPTY_RIG: TciRigState = {
  freq: 0,
  mode: '',
  ptt: false,
  filter_lo: null,
  filter_hi: null,
  agc_mode: null,
  agc_gain: null,
  digl_offset: null,
  digu_offset: null,
  dds: null,
  tx_enable: null,
  vfo_limits: null,
};

/** A rig state from the back end, with a number for `freq`, a text for `mode` and a boolean for `ptt`. */
export function rigFrom(payload: unknown): TciRigState | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Partial<TciRigState>;
  return {
    ...EMPTY_RIG,
    ...p,
    freq: typeof p.freq === 'number' && Number.isFinite(p.freq) ? p.freq : 0,
    mode: typeof p.mode === 'string' ? p.mode : '',
    ptt: p.ptt === true,
  };
}

class RigView {
  rig = $state<TciRigState>({ ...EMPTY_RIG });
}

export const rigView = new RigView();
