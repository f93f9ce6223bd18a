// The operator's settings in this window. Every window has its own instance: it reads the stored
// object at its start and again whenever another window saves (the storage event and the
// "zuv:settings-saved" announcement); every change goes through a setter, which normalises the
// value and writes the whole object back. The cluster password lives in the system's credential
// store (commands cluster_password_get / cluster_password_set), never in the stored object.

import { IpcBridge } from '../ipc/bridge';
import { ZUV_EVENTS } from '../ipc/windowEvents';
import { windowLabel } from '../shell/shell';
import { setOffsetSource } from '../freq/rigFrequencyModel';
import {
  SETTINGS_KEY,
  SKIM_BANDS,
  SKIM_WIDTHS,
  defaultSettings,
  defaultSkimSegs,
  type ClusterSettings,
  type FontEntry,
  type Fonts,
  type LogColumn,
  type LogColumnSet,
  type LogColumnSets,
  type Operator,
  type Settings,
  type SkimSegs,
  type UdpFormat,
} from '../settings/defaults';
import { applyOperators, readSettings } from '../settings/load';
import { storedText } from '../settings/save';
import {
  autoCqSecOf,
  clamp,
  clampHistory,
  isFiniteNumber,
  isFkeyName,
  isUdpFormat,
  newOperatorId,
  normCall,
  normExch,
  normGrid,
  normName,
  normQth,
  offsetHzOf,
  portAfterFormatChange,
  squelchOf,
  stepSerial,
  txDelayOf,
  txLevelOf,
  udpPortOf,
} from '../settings/normalise';
import {
  clusterLogin,
  exchIsSerial,
  fontDefaultSize,
  fontSizeShown,
  fontStyle,
  ownCalls,
  skimSegHz,
} from '../settings/derived';
import { defaultColumnsOf, isColumnSet, toggledColumns } from '../settings/logColumns';

const KEYS = Object.keys(defaultSettings()) as (keyof Settings)[];
type StationField = 'call' | 'name' | 'qth' | 'grid';

/** What the store needs of the world; tests give their own. */
export interface SettingsDeps {
  storage: () => Storage | null;
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  emit: (event: string, payload: unknown) => Promise<void>;
  listen: (event: string, handler: (e: { payload: unknown }) => void) => Promise<() => void>;
  label: () => string;
  newId: () => string;
}

function browserStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const realDeps: SettingsDeps = {
  storage: browserStorage,
  invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
  emit: (event, payload) => IpcBridge.emit(event, payload),
  listen: (event, handler) => IpcBridge.listen(event, handler),
  label: () => windowLabel(),
  newId: () => newOperatorId(),
};

export class SettingsStore {
  myCall = $state('');
  myName = $state('');
  myQth = $state('');
  myGrid = $state('');
  scpPath = $state('');
  decodeHistoryLines = $state(100);
  tciUrl = $state('ws://127.0.0.1:50001');
  fonts = $state<Fonts>(defaultSettings().fonts);
  squelch = $state(65);
  logFreqMode = $state<'dial' | 'mark'>('dial');
  operators = $state<Operator[]>([]);
  activeOperatorId = $state('');
  udpEnabled = $state(false);
  udpHost = $state('127.0.0.1');
  udpPort = $state(2333);
  udpFormat = $state<UdpFormat>('adif');
  udpLive = $state(true);
  rxMode = $state<'both' | 'std' | 'dx'>('both');
  checkUpdates = $state(true);
  onTop = $state(false);
  spotAllCalls = $state(false);
  txLevel = $state(100);
  txDelay = $state(0);
  ctrlFkeys = $state(false);
  autoCqKey = $state('F1');
  cluster = $state<ClusterSettings>(defaultSettings().cluster);
  activeContest = $state('');
  contestFiles = $state<Record<string, string>>({});
  contestColumns = $state<Record<string, string>>({});
  namesFile = $state<string | null>(null);
  autoCqSec = $state(10);
  fkeysGlobal = $state(false);
  exch = $state('');
  exchFix = $state(false);
  logCols = $state<LogColumn[]>(defaultSettings().logCols);
  logColSet = $state<LogColumnSet>('general');
  logColSets = $state<LogColumnSets>(defaultSettings().logColSets);
  adifFolder = $state('');
  recFolder = $state('');
  nb = $state(true);
  notch = $state(true);
  offsetAuto = $state(true);
  offsetHz = $state(2125);
  skimSegs = $state<SkimSegs>(defaultSkimSegs());

  /** False until the first load has finished; never stored. */
  loaded = $state(false);
  /** False until the cluster password has been asked of the credential store (or set here); never stored. */
  clusterPasswordKnown = $state(false);

  #deps: SettingsDeps;
  #syncing = false;
  /** Raised by every password change made here, so that an older read of the credential store loses. */
  #passwordGen = 0;

  constructor(deps: Partial<SettingsDeps> = {}) {
    this.#deps = { ...realDeps, ...deps };
  }

  // ---- whole object ----

  /** A plain copy of every setting. */
  snapshot(): Settings {
    const out = {} as Record<string, unknown>;
    for (const k of KEYS) out[k] = $state.snapshot(this[k]);
    return out as unknown as Settings;
  }

  /** Takes the values that differ, so that effects reading an unchanged value do not run again. */
  #assign(next: Settings): void {
    const self = this as unknown as Record<string, unknown>;
    for (const k of KEYS) {
      const v = next[k];
      if (typeof v === 'object' && v !== null) {
        if (JSON.stringify($state.snapshot(self[k])) !== JSON.stringify(v)) self[k] = v;
      } else if (self[k] !== v) {
        self[k] = v;
      }
    }
  }

  /** Reads the stored object over this window's values and becomes loaded; never saves. */
  load(): void {
    let text: string | null = null;
    let readError: unknown;
    try {
      text = this.#deps.storage()?.getItem(SETTINGS_KEY) ?? null;
    } catch (e) {
      readError = e;
    }
    const result = readSettings(this.snapshot(), text, this.#deps.newId);
    const error = readError ?? result.error;
    if (error !== undefined) console.error('settings.load failed', error);
    this.#assign(result.settings);
    this.loaded = true;
    if (result.legacyPassword !== undefined) {
      this.clusterPasswordKnown = true;
      this.#moveLegacyPassword(result.legacyPassword);
    } else this.#readPassword();
  }

  /** Writes the whole object and tells the other windows (also when the write fails). */
  save(): void {
    const label = this.#deps.label();
    queueMicrotask(() => {
      this.#deps.emit(ZUV_EVENTS.settingsSaved, label).catch(() => {});
    });
    try {
      const storage = this.#deps.storage();
      if (!storage) throw new Error('no local storage');
      storage.setItem(SETTINGS_KEY, storedText(this.snapshot()));
    } catch (e) {
      console.error('settings.save failed', e);
    }
  }

  /** Follows the saves of the other windows; only the first call registers. */
  startSettingsSync(): void {
    if (this.#syncing) return;
    this.#syncing = true;
    const label = this.#deps.label();
    if (typeof window !== 'undefined') {
      window.addEventListener('storage', (e: StorageEvent) => {
        if (e.key === SETTINGS_KEY) this.load();
      });
    }
    this.#deps
      .listen(ZUV_EVENTS.settingsSaved, (e) => {
        if (e.payload !== label) this.load();
      })
      .catch(() => {});
  }

  // ---- cluster password ----

  #readPassword(): void {
    const gen = this.#passwordGen;
    this.#deps.invoke('cluster_password_get').then(
      (reply) => {
        const password = (reply as { password?: unknown } | null)?.password;
        if (gen === this.#passwordGen && typeof password === 'string' && password !== this.cluster.password) {
          this.cluster = { ...this.cluster, password };
        }
        this.clusterPasswordKnown = true;
      },
      (why) => {
        console.error('cluster_password_get failed', why);
        this.clusterPasswordKnown = true;
      },
    );
  }

  /** An older stored object held the password in clear text: the main window moves it to the store. */
  #moveLegacyPassword(password: string): void {
    if (this.#deps.label() !== 'main') return;
    this.#passwordGen++;
    this.#deps.invoke('cluster_password_set', { password }).then(
      () => this.save(),
      (why) => console.error('cluster_password_set failed', why),
    );
  }

  // ---- derived values ----

  get ownCalls(): string[] {
    return ownCalls(this.myCall, this.operators);
  }
  get dxFilter(): boolean {
    return this.rxMode !== 'std';
  }
  get clusterLogin(): string {
    return clusterLogin(this.cluster.call, this.myCall);
  }
  get exchIsSerial(): boolean {
    return exchIsSerial(this.exch, this.exchFix, this.activeContest);
  }
  get exchText(): string {
    return this.exch.trim();
  }
  get activeOperator(): Operator | undefined {
    return this.operators.find((o) => o.id === this.activeOperatorId);
  }
  fontStyle(window: string): string {
    return fontStyle((this.fonts as Record<string, FontEntry>)[window]);
  }
  fontSize(window: string): number {
    return fontSizeShown((this.fonts as Record<string, FontEntry>)[window], window);
  }
  skimSegHz(band: string, width: number | string): [number, number] | null {
    return skimSegHz(this.skimSegs, band, width);
  }
  showCol(id: LogColumn): boolean {
    return this.logCols.includes(id);
  }

  // Text rules offered to the views, without a save.
  normCall(text: string): string {
    return normCall(text);
  }
  clampHistory(value: unknown): number {
    return clampHistory(value);
  }

  // ---- station and operators ----

  #copyStationIntoActive(): void {
    const i = this.operators.findIndex((o) => o.id === this.activeOperatorId);
    if (i < 0) return;
    const next = [...this.operators];
    next[i] = { id: this.activeOperatorId, call: this.myCall, name: this.myName, qth: this.myQth, grid: this.myGrid };
    this.operators = next;
  }

  #station(field: StationField, value: string): void {
    if (field === 'call') this.myCall = normCall(value);
    else if (field === 'name') this.myName = normName(value);
    else if (field === 'qth') this.myQth = normQth(value);
    else this.myGrid = normGrid(value);
    this.#copyStationIntoActive();
    this.save();
  }

  setMyCall = (v: string) => this.#station('call', v);
  setMyName = (v: string) => this.#station('name', v);
  setMyQth = (v: string) => this.#station('qth', v);
  setMyGrid = (v: string) => this.#station('grid', v);

  #applyOperatorList(): void {
    const s = this.snapshot();
    applyOperators(s, this.#deps.newId);
    this.#assign(s);
  }

  selectOperator(id: string): void {
    if (!this.operators.some((o) => o.id === id)) return;
    this.activeOperatorId = id;
    this.#applyOperatorList();
    this.save();
  }

  addOperator(): void {
    const id = this.#deps.newId();
    this.operators = [...this.operators, { id, call: '', name: '', qth: '', grid: '' }];
    this.activeOperatorId = id;
    this.#applyOperatorList();
    this.save();
  }

  removeOperator(id: string): void {
    if (this.operators.length <= 1) return;
    if (!this.operators.some((o) => o.id === id)) return;
    this.operators = this.operators.filter((o) => o.id !== id);
    this.#applyOperatorList();
    this.save();
  }

  updateOperator(id: string, field: StationField, value: string): void {
    if (id === this.activeOperatorId) return this.#station(field, value);
    const i = this.operators.findIndex((o) => o.id === id);
    if (i < 0) return;
    const norm = { call: normCall, name: normName, qth: normQth, grid: normGrid }[field];
    const next = [...this.operators];
    next[i] = { ...next[i], [field]: norm(value) };
    this.operators = next;
    this.save();
  }

  // ---- plain values ----

  #set<K extends keyof Settings>(key: K, value: Settings[K]): void {
    (this as unknown as Settings)[key] = value;
    this.save();
  }

  setUdpEnabled = (on: boolean) => this.#set('udpEnabled', Boolean(on));
  setUdpHost = (host: string) => this.#set('udpHost', String(host ?? '').trim());
  setUdpLive = (on: boolean) => this.#set('udpLive', Boolean(on));
  setUdpPort(port: unknown): void {
    const p = udpPortOf(port);
    if (p !== null) this.#set('udpPort', p);
  }
  setUdpFormat(format: string): void {
    if (!isUdpFormat(format)) return;
    this.udpPort = portAfterFormatChange(this.udpPort, this.udpFormat, format);
    this.#set('udpFormat', format);
  }

  setTxLevel(value: unknown, save = true): void {
    const v = txLevelOf(value);
    if (v === null) return;
    this.txLevel = v;
    if (save) this.save();
  }
  setTxDelay(value: unknown, save = true): void {
    const v = txDelayOf(value);
    if (v === null) return;
    this.txDelay = v;
    if (save) this.save();
  }
  setSquelch(value: unknown, save = true): void {
    const v = squelchOf(value);
    if (v === null) return;
    this.squelch = v;
    if (save) this.save();
  }
  setNb = (on: boolean) => this.#set('nb', Boolean(on));
  setNotch = (on: boolean) => this.#set('notch', Boolean(on));
  setDecodeHistoryLines = (v: unknown) => this.#set('decodeHistoryLines', clampHistory(v));

  setTciUrl(url: string): void {
    const u = String(url ?? '').trim();
    if (u === '' || u === this.tciUrl) return;
    this.#set('tciUrl', u);
  }
  setOffsetAuto = (on: boolean) => this.#set('offsetAuto', Boolean(on));
  setOffsetHz(v: unknown): void {
    const hz = offsetHzOf(v);
    if (hz !== null) this.#set('offsetHz', hz);
  }

  setCtrlFkeys = (on: boolean) => this.#set('ctrlFkeys', Boolean(on));
  setFkeysGlobal = (on: boolean) => this.#set('fkeysGlobal', Boolean(on));
  setAutoCqKey(key: string): void {
    if (isFkeyName(key)) this.#set('autoCqKey', key);
  }
  setAutoCqSec(v: unknown): void {
    const s = autoCqSecOf(v);
    if (s !== null) this.#set('autoCqSec', s);
  }

  setCheckUpdates = (on: boolean) => this.#set('checkUpdates', Boolean(on));
  setOnTop = (on: boolean) => this.#set('onTop', Boolean(on));
  setSpotAllCalls = (on: boolean) => this.#set('spotAllCalls', Boolean(on));

  setActiveContest = (id: string) => this.#set('activeContest', String(id ?? ''));
  setContestFile(contest: string, file: string): void {
    const columns = { ...this.contestColumns };
    delete columns[contest];
    this.contestColumns = columns;
    this.#set('contestFiles', { ...this.contestFiles, [contest]: String(file ?? '') });
  }
  setContestColumn = (contest: string, column: string) =>
    this.#set('contestColumns', { ...this.contestColumns, [contest]: String(column ?? '') });
  setNamesFile = (file: string | null) => this.#set('namesFile', file === null ? null : String(file));

  setExch = (text: string) => this.#set('exch', normExch(text));
  setExchFix = (on: boolean) => this.#set('exchFix', Boolean(on));
  stepExch(step: number): void {
    if (!this.exchIsSerial || !isFiniteNumber(step)) return;
    this.#set('exch', stepSerial(this.exch, step));
  }

  // ---- log columns ----

  toggleCol(id: LogColumn): void {
    const cols = toggledColumns(this.logCols, id);
    this.logColSets = { ...this.logColSets, [this.logColSet]: [...cols] };
    this.#set('logCols', cols);
  }
  selectLogColSet(set: string): void {
    if (!isColumnSet(set)) return;
    this.logColSet = set;
    this.#set('logCols', [...this.logColSets[set]]);
  }
  resetLogColSet(): void {
    const cols = defaultColumnsOf(this.logColSet);
    this.logColSets = { ...this.logColSets, [this.logColSet]: [...cols] };
    this.#set('logCols', cols);
  }

  // ---- fonts ----

  setFont(window: string, fields: Partial<FontEntry>): void {
    const fonts = this.fonts as Record<string, FontEntry>;
    const current = fonts[window] ?? { family: '', size: 0, slashedZero: false };
    this.#set('fonts', { ...this.fonts, [window]: { ...current, ...fields } } as Fonts);
  }
  bumpFont(window: string, step: number): void {
    const entry = (this.fonts as Record<string, FontEntry>)[window];
    const size = entry && entry.size > 0 ? entry.size : fontDefaultSize(window);
    this.setFont(window, { size: clamp(size + step, 8, 40) });
  }

  // ---- folders and files ----

  setAdifFolder = (folder: string) => this.#set('adifFolder', String(folder ?? '').trim());
  setRecFolder = (folder: string) => this.#set('recFolder', String(folder ?? '').trim());
  setScpPath = (path: string) => this.#set('scpPath', String(path ?? ''));

  // ---- cluster ----

  /** Merges the given fields; a new password goes to the credential store before the others hear of it. */
  setCluster(fields: Partial<ClusterSettings>): void {
    const passwordChanged = fields.password !== undefined && fields.password !== this.cluster.password;
    this.cluster = { ...this.cluster, ...fields };
    if (!passwordChanged) return this.save();
    this.clusterPasswordKnown = true;
    this.#passwordGen++;
    this.#deps.invoke('cluster_password_set', { password: this.cluster.password }).then(
      () => this.save(),
      (why) => {
        console.error('cluster_password_set failed', why);
        this.save();
      },
    );
  }

  // ---- skimmer segments ----

  setSkimEdge(band: string, width: number | string, edge: 0 | 1, value: unknown): void {
    const w = String(width);
    if (!isFiniteNumber(value) || value <= 0) return;
    if (!(SKIM_BANDS as readonly string[]).includes(band) || !(SKIM_WIDTHS as readonly string[]).includes(w)) return;
    const b = band as keyof SkimSegs;
    const pair = [...this.skimSegs[b][w as '20']] as [number, number];
    pair[edge === 1 ? 1 : 0] = Math.round(value * 10) / 10;
    this.#set('skimSegs', { ...this.skimSegs, [b]: { ...this.skimSegs[b], [w]: pair } });
  }
  resetSkimSegs = () => this.#set('skimSegs', defaultSkimSegs());

  // ---- logged frequency ----

  setLogFreqMode(mode: string): void {
    if (mode === 'dial' || mode === 'mark') this.#set('logFreqMode', mode);
  }
  toggleLogFreqMode = () => this.#set('logFreqMode', this.logFreqMode === 'dial' ? 'mark' : 'dial');
}

export const settingsStore = new SettingsStore();

// The frequency model reads the operator's carrier-offset choice from this window's settings.
setOffsetSource(() => ({ auto: settingsStore.offsetAuto, hz: settingsStore.offsetHz }));
