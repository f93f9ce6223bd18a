// Payloads of the back end's events and replies that the bridge's wrappers pass on.

export type TciStatus =
  | { kind: 'disconnected' }
  | { kind: 'connecting' }
  | { kind: 'connected'; url: string; ready: boolean }
  | { kind: 'error'; message: string };

export interface TciRigState {
  freq: number;
  mode: string;
  ptt: boolean;
  filter_lo: number | null;
  filter_hi: number | null;
  agc_mode: string | null;
  agc_gain: number | null;
  digl_offset: number | null;
  digu_offset: number | null;
  dds: number | null;
  tx_enable: boolean | null;
  /** The lowest and highest VFO frequency the radio tunes to, as it reported them; null until then. */
  vfo_limits: [number, number] | null;
}

export interface SpectrumFrame {
  mags_db: number[];
  fft_size: number;
  sample_rate: number;
  seq: number;
}

export interface ScopeFrame {
  xs: number[];
  ys: number[];
}

export interface ScpStatus {
  count: number;
  source: string;
  date: string | null;
}

export interface ScpAutoDownloadReply {
  status: ScpStatus;
  path: string;
}

export interface CallDbListStatus {
  count: number;
  date: string | null;
}

export interface CallDbStatus {
  lotw: CallDbListStatus;
  clublog: CallDbListStatus;
  patt: CallDbListStatus;
  known: number;
  updating: boolean;
  error: string | null;
}

// "cluster:status" and the reply of cluster_status.
export interface ClusterStatus {
  connected: boolean;
  text: string;
}

// "cluster:spot". Cluster texts ("cluster:line" too) are shown as text, never as HTML.
export interface ClusterSpot {
  spotter: string;
  freq_hz: number;
  call: string;
  comment: string;
  utc: string;
}

// One file of the CALLHISTORY folder (callhistory_list).
export interface CallHistoryEntry {
  name: string;
  size: number;
  mtimeMs: number;
}

// The addresses of the reference files' sites (reference_sites), as the downloads use them.
export interface ReferenceSites {
  scp: string;
  cty: string;
  callHistory: string;
  /** The maker's site the updater asks for new releases. */
  update: string;
}

export interface RecorderStatus {
  active: boolean;
  elapsed: number;
  seconds: number;
  stem: string | null;
  dir: string | null;
  iq: boolean;
  iqOk: boolean;
  dropped: number; // blocks lost because the disk could not keep up
  iqFull: boolean; // the I/Q file reached the size its WAV header can describe
  error: string; // why the recording ended early; empty otherwise
  saving: boolean; // stopped, its files still being completed; a later "rec:state" tells the outcome
}

export interface Sheet {
  dial: number;
  dds: number;
  mode: string;
  diglOffset: number;
  diguOffset: number;
  filterLo: number;
  filterHi: number;
  mark: number;
  space: number;
  baud: number;
  reverse: boolean;
  split: boolean;
}

export interface FontInfo {
  name: string;
  mono: boolean;
}

// The reply of update_check when a newer release is offered (null: nothing newer).
export interface UpdateInfo {
  version: string;
  current: string;
  notesEn: string;
  notesIt: string;
  url: string;
  size: number;
  sha256: string;
}

// "update:progress" while update_download receives the package (total 0: unknown).
export interface UpdateProgress {
  done: number;
  total: number;
}
