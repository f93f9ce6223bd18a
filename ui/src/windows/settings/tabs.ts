// The settings window's nine tabs, in order, with their labels and tips (Italian, English).

export const SETTINGS_TABS = [
  {
    id: 'station',
    label: ['Stazione', 'Station'],
    tip: ['Operatori: nominativo, nome, QTH, locatore; frequenza a log', 'Operators: call, name, QTH, locator; logged frequency'],
  },
  { id: 'radio', label: ['Radio e TX', 'Radio & TX'], tip: ['Offset DIGL, livello TX, ritardo TX', 'DIGL offset, TX level, TX delay'] },
  {
    id: 'log',
    label: ['Log e UDP', 'Log & UDP'],
    tip: ['File ADIF, cartella REC, invio dei QSO a un altro logger via UDP', 'ADIF file, REC folder, sending QSOs to another logger over UDP'],
  },
  {
    id: 'cluster',
    label: ['Cluster', 'Cluster'],
    tip: [
      'DX cluster (telnet): indirizzo, nominativo, filtro degli spot, tasti preimpostati',
      'DX cluster (telnet): address, call, spot filter, preset buttons',
    ],
  },
  {
    id: 'contest',
    label: ['Contest', 'Contest'],
    tip: [
      "Contest attivo e file call history: il suggerimento dell'Exch rx; file dei nomi",
      'Active contest and call history files: the Exch rx suggestion; names file',
    ],
  },
  {
    id: 'skimmer',
    label: ['Skimmer', 'Skimmer'],
    tip: [
      'Segmenti di banda dello SKIMMER: frequenza DOWN / UP dei segmenti 20K, 50K e 100K di ogni banda',
      'Band segments of the SKIMMER: DOWN / UP frequency of the 20K, 50K and 100K segment of each band',
    ],
  },
  {
    id: 'macros',
    label: ['Macro F-key', 'F-key macros'],
    tip: ['F1–F12 (e fila Ctrl), scambio, set di macro, AUTO CQ', 'F1–F12 (and Ctrl row), exchange, macro sets, AUTO CQ'],
  },
  {
    id: 'files',
    label: ['File e aggiornamenti', 'Files & updates'],
    tip: [
      'SCP, database nominativi, file paesi, nuove versioni, disposizione finestre',
      'SCP, call database, country file, new releases, window layout',
    ],
  },
  { id: 'display', label: ['Aspetto', 'Display'], tip: ['Lingua e caratteri di ogni finestra', 'Language and fonts of each window'] },
] as const satisfies readonly { id: string; label: readonly [string, string]; tip: readonly [string, string] }[];

export type SettingsTabId = (typeof SETTINGS_TABS)[number]['id'];
export const SETTINGS_TAB_KEY = 'zuv-rtty.settingsTab';

export const isSettingsTab = (v: unknown): v is SettingsTabId => SETTINGS_TABS.some((t) => t.id === v);
