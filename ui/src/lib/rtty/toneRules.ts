// The rules of the RTTY tones as the operator sees them: the space tones derived from the marks,
// the shift and the sideband, the HAM standard, and the reading of the back end's parameters.

export const HAM_MARK_HZ = 2125;
export const HAM_SHIFT_HZ = 170;
export const HAM_BAUD = 45.45;
export const MARK_MIN_HZ = 50;
export const MARK_MAX_HZ = 20000;
/** Receive and transmit marks further apart than this count as split (absorbs rounding). */
export const SPLIT_TOLERANCE_HZ = 2;

export interface ToneValues {
  markHz: number;
  txMarkHz: number;
  shiftHz: number;
  baud: number;
  reverse: boolean;
  upper: boolean;
}

/** A mark tone as the store keeps it: 50 to 20000 Hz. */
export const clampMark = (hz: number) => Math.min(MARK_MAX_HZ, Math.max(MARK_MIN_HZ, hz));

/**
 * The space lies below the mark when the sideband and REV disagree: on DIGL the mark is the lower
 * audio tone, DIGU turns that over, REV turns it over once more.
 */
export const isInverted = (t: Pick<ToneValues, 'reverse' | 'upper'>) => t.reverse !== t.upper;

export const spaceOf = (markHz: number, shiftHz: number, inverted: boolean) =>
  inverted ? markHz - shiftHz : markHz + shiftHz;

export const isSplit = (t: Pick<ToneValues, 'markHz' | 'txMarkHz'>) => Math.abs(t.markHz - t.txMarkHz) > SPLIT_TOLERANCE_HZ;

export const isHamStandard = (t: ToneValues) =>
  t.markHz === HAM_MARK_HZ &&
  t.txMarkHz === HAM_MARK_HZ &&
  t.shiftHz === HAM_SHIFT_HZ &&
  Math.abs(t.baud - HAM_BAUD) < 0.01 &&
  !t.reverse;

/** The back end's parameters as `get_rtty_config` replies them. */
export interface RttyConfigReply {
  mark_hz: number;
  space_hz: number;
  baud: number;
  tx_mark_hz?: number;
  tx_space_hz?: number;
  squelch?: number;
  /** The sideband the back end holds (true: DIGU), the one the tones were made for. */
  upper?: boolean;
}

/**
 * The operator's view of the back end's parameters, given the sideband the window believes in:
 * REV is whatever makes the stored space side come out of the current sideband.
 */
export function tonesFromConfig(reply: RttyConfigReply, upper: boolean): Omit<ToneValues, 'upper'> {
  const d = reply.space_hz - reply.mark_hz;
  return {
    markHz: reply.mark_hz,
    txMarkHz: reply.tx_mark_hz ? reply.tx_mark_hz : reply.mark_hz,
    shiftHz: Math.abs(d),
    baud: reply.baud,
    reverse: d < 0 !== upper,
  };
}
