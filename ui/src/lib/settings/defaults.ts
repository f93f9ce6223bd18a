// The operator's settings: their shape and their defaults. The whole object lives in local storage
// under one key; every window holds its own copy (stores/settings.svelte.ts).

export const SETTINGS_KEY = 'zuv-rtty.settings';

export type FontWindow = 'decoder' | 'entry' | 'log';
export interface FontEntry {
  family: string;
  /** Pixels; 0 = the window's own default size. */
  size: number;
  slashedZero: boolean;
}
export type Fonts = Record<FontWindow, FontEntry>;

export const FONT_WINDOWS: readonly FontWindow[] = ['decoder', 'entry', 'log'];
export const FONT_DEFAULT_SIZE: Record<FontWindow, number> = { decoder: 14, entry: 18, log: 12 };
/** Default size of a window that is not one of the three. */
export const FONT_FALLBACK_SIZE = 13;
export const FONT_LABELS: Record<FontWindow, [string, string]> = {
  decoder: ['RX decoder', 'RX decoder'],
  entry: ['Modulo QSO', 'Entry'],
  log: ['Log', 'Log'],
};

export interface Operator {
  id: string;
  call: string;
  name: string;
  qth: string;
  grid: string;
}

export interface ClusterButton {
  label: string;
  command: string;
}

export const CONTINENTS = ['EU', 'NA', 'SA', 'AS', 'AF', 'OC', 'AN'] as const;
export const KEEP_MINUTES = [5, 10, 15, 20, 30] as const;
export const CLUSTER_BUTTONS = 21;

export interface ClusterSettings {
  enabled: boolean;
  host: string;
  port: number;
  call: string;
  /** Held in memory only; the file always carries an empty text (the credential store keeps it). */
  password: string;
  rttyOnly: boolean;
  segOnly: boolean;
  bandMode: 'auto' | 'all' | 'sel';
  bands: unknown[];
  continents: string[];
  keepMin: number;
  macros: ClusterButton[];
  fontPx: number;
}

export const CLUSTER_PRESETS: readonly ClusterButton[] = [
  { label: 'SH/DX', command: 'sh/dx 30' },
  { label: 'SH/DX RTTY', command: 'sh/dx rtty 30' },
  { label: 'SKIMMER ON', command: 'set/skimmer' },
  { label: 'SKIMMER OFF', command: 'unset/skimmer' },
  { label: 'RTTY HF ONLY', command: 'clear/spots all|accept/spots on hf/rtty' },
  { label: 'FILTERS?', command: 'sh/filter' },
  { label: 'ALL SPOTS', command: 'clear/spots all' },
  { label: 'WHO', command: 'who' },
];

/** A public DX cluster that listens on port 8000. */
export const DEFAULT_CLUSTER_HOST = 'dxfun.com';

export function defaultCluster(): ClusterSettings {
  const macros = CLUSTER_PRESETS.map((b) => ({ ...b }));
  while (macros.length < CLUSTER_BUTTONS) macros.push({ label: '', command: '' });
  return {
    enabled: false,
    host: DEFAULT_CLUSTER_HOST,
    port: 8000,
    call: '',
    password: '',
    rttyOnly: true,
    segOnly: false,
    bandMode: 'auto',
    bands: [],
    continents: [],
    keepMin: 15,
    macros,
    fontPx: 13,
  };
}

export const UDP_FORMATS = [
  { id: 'adif', label: 'ADIF record', port: 2333 },
  { id: 'n1mm', label: 'N1MM+ contactinfo (XML)', port: 12060 },
  { id: 'wsjtx', label: 'WSJT-X', port: 2237 },
] as const;
export type UdpFormat = (typeof UDP_FORMATS)[number]['id'];

export const LOG_COLUMNS = [
  { id: 'num', label: ['#', '#'] },
  { id: 'date', label: ['Data', 'Date'] },
  { id: 'utc', label: ['UTC', 'UTC'] },
  { id: 'band', label: ['Banda', 'Band'] },
  { id: 'freq', label: ['Freq', 'Freq'] },
  { id: 'rstSent', label: ['RST tx', 'RST tx'] },
  { id: 'exchSent', label: ['Exch tx', 'Exch tx'] },
  { id: 'rstRcvd', label: ['RST rx', 'RST rx'] },
  { id: 'exchRcvd', label: ['Exch rx', 'Exch rx'] },
  { id: 'name', label: ['Nome', 'Name'] },
  { id: 'qth', label: ['QTH', 'QTH'] },
  { id: 'grid', label: ['Loc', 'Loc'] },
  { id: 'note', label: ['Nota', 'Note'] },
  { id: 'op', label: ['Op', 'Op'] },
] as const;
export type LogColumn = (typeof LOG_COLUMNS)[number]['id'];

export const LOG_COLUMN_SETS = [
  {
    id: 'general',
    label: ['Generale', 'General'],
    columns: ['num', 'date', 'utc', 'band', 'freq', 'rstSent', 'rstRcvd', 'name', 'qth', 'grid', 'note', 'op'],
    tip: ['QSO di tutti i giorni: RST, Nome, QTH, Loc, Nota', 'Everyday QSOs: RST, Name, QTH, Loc, Note'],
  },
  {
    id: 'contest',
    label: ['Contest', 'Contest'],
    columns: ['num', 'utc', 'band', 'freq', 'rstSent', 'exchSent', 'rstRcvd', 'exchRcvd'],
    tip: ['Scambio inviato e ricevuto, senza Nome / QTH / Loc / Nota', 'Exchange sent and received, no Name / QTH / Loc / Note'],
  },
  {
    id: 'expedition',
    label: ['Spedizione', 'Expedition'],
    columns: ['num', 'date', 'utc', 'band', 'freq', 'op'],
    tip: [
      'Log veloce da pile-up: #, data, UTC, nominativo, banda, frequenza, operatore',
      'Fast pile-up log: #, date, UTC, call, band, frequency, operator',
    ],
  },
] as const satisfies readonly { id: string; label: readonly [string, string]; columns: readonly LogColumn[]; tip: readonly [string, string] }[];
export type LogColumnSet = (typeof LOG_COLUMN_SETS)[number]['id'];
export type LogColumnSets = Record<LogColumnSet, LogColumn[]>;

export function defaultColumnSets(): LogColumnSets {
  const sets = {} as LogColumnSets;
  for (const s of LOG_COLUMN_SETS) sets[s.id] = [...s.columns];
  return sets;
}

export const SKIM_BANDS = ['160m', '80m', '40m', '30m', '20m', '17m', '15m', '12m', '10m'] as const;
export type SkimBand = (typeof SKIM_BANDS)[number];
export const SKIM_WIDTHS = ['20', '50', '100'] as const;
export type SkimWidth = (typeof SKIM_WIDTHS)[number];
/** Band → segment width (kHz, as text) → [lower, upper] edge in kHz. */
export type SkimSegs = Record<SkimBand, Record<SkimWidth, [number, number]>>;

const SKIM_DEFAULTS: Record<SkimBand, [number, number, number, number, number, number]> = {
  '160m': [1800, 1820, 1800, 1850, 1800, 1900],
  '80m': [3570, 3590, 3560, 3610, 3540, 3640],
  '40m': [7035, 7055, 7030, 7080, 7030, 7130],
  '30m': [10130, 10150, 10100, 10150, 10100, 10150],
  '20m': [14080, 14100, 14070, 14120, 14060, 14160],
  '17m': [18090, 18110, 18080, 18130, 18068, 18168],
  '15m': [21080, 21100, 21070, 21120, 21060, 21160],
  '12m': [24910, 24930, 24900, 24950, 24890, 24990],
  '10m': [28080, 28100, 28070, 28120, 28050, 28150],
};

export function defaultSkimSegs(): SkimSegs {
  const segs = {} as SkimSegs;
  for (const band of SKIM_BANDS) {
    const d = SKIM_DEFAULTS[band];
    segs[band] = { '20': [d[0], d[1]], '50': [d[2], d[3]], '100': [d[4], d[5]] };
  }
  return segs;
}

/** The settings as a window holds them (the stored object differs only in `sqRev` and `diglOffsetHz`). */
export interface Settings {
  myCall: string;
  myName: string;
  myQth: string;
  myGrid: string;
  scpPath: string;
  decodeHistoryLines: number;
  tciUrl: string;
  fonts: Fonts;
  squelch: number;
  logFreqMode: 'dial' | 'mark';
  operators: Operator[];
  activeOperatorId: string;
  udpEnabled: boolean;
  udpHost: string;
  udpPort: number;
  udpFormat: UdpFormat;
  udpLive: boolean;
  rxMode: 'both' | 'std' | 'dx';
  checkUpdates: boolean;
  onTop: boolean;
  spotAllCalls: boolean;
  txLevel: number;
  txDelay: number;
  ctrlFkeys: boolean;
  autoCqKey: string;
  cluster: ClusterSettings;
  activeContest: string;
  contestFiles: Record<string, string>;
  contestColumns: Record<string, string>;
  namesFile: string | null;
  autoCqSec: number;
  fkeysGlobal: boolean;
  exch: string;
  exchFix: boolean;
  logCols: LogColumn[];
  logColSet: LogColumnSet;
  logColSets: LogColumnSets;
  adifFolder: string;
  recFolder: string;
  nb: boolean;
  notch: boolean;
  offsetAuto: boolean;
  /** Stored under the key `diglOffsetHz`. */
  offsetHz: number;
  skimSegs: SkimSegs;
}

export function defaultFonts(): Fonts {
  return {
    decoder: { family: '', size: 0, slashedZero: false },
    entry: { family: '', size: 0, slashedZero: false },
    log: { family: '', size: 0, slashedZero: false },
  };
}

/** A fresh instance's values; the operator list is built by the first load. */
export function defaultSettings(): Settings {
  const sets = defaultColumnSets();
  return {
    myCall: '',
    myName: '',
    myQth: '',
    myGrid: '',
    scpPath: '',
    decodeHistoryLines: 100,
    tciUrl: 'ws://127.0.0.1:50001',
    fonts: defaultFonts(),
    squelch: 65,
    logFreqMode: 'dial',
    operators: [],
    activeOperatorId: '',
    udpEnabled: false,
    udpHost: '127.0.0.1',
    udpPort: 2333,
    udpFormat: 'adif',
    udpLive: true,
    rxMode: 'both',
    checkUpdates: true,
    onTop: false,
    spotAllCalls: false,
    txLevel: 100,
    txDelay: 0,
    ctrlFkeys: false,
    autoCqKey: 'F1',
    cluster: defaultCluster(),
    activeContest: '',
    contestFiles: {},
    contestColumns: {},
    namesFile: null,
    autoCqSec: 10,
    fkeysGlobal: false,
    exch: '',
    exchFix: false,
    logCols: [...sets.general],
    logColSet: 'general',
    logColSets: sets,
    adifFolder: '',
    recFolder: '',
    nb: true,
    notch: true,
    offsetAuto: true,
    offsetHz: 2125,
    skimSegs: defaultSkimSegs(),
  };
}
