// The few shapes of other areas' records that the frame passes along without looking inside.

export interface LogMetaLike {
  id: string;
  name: string;
}

export type QsoLike = Record<string, unknown>;

/** A spot of the DX cluster as the back end sends it ("cluster:spot"). */
export interface ClusterSpot {
  call: string;
  freq_hz: number;
  spotter: string;
  [more: string]: unknown;
}

/** The live status the main window hands to the logger link. */
export interface LiveStatus {
  freqHz: number;
  call: string;
  rstSent: string;
  transmitting: boolean;
  txEnabled: boolean;
  myCall: string;
  myGrid: string;
}
