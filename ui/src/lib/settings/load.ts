// Reading the stored settings object, key by key. A stored value that is absent or fails its rule
// leaves the window's current value; a stored object is never refused as a whole, and a value of
// the wrong type never reaches a reader that would trip over it.

import {
  CLUSTER_BUTTONS,
  CONTINENTS,
  FONT_WINDOWS,
  KEEP_MINUTES,
  SKIM_BANDS,
  SKIM_WIDTHS,
  defaultCluster,
  defaultSkimSegs,
  type ClusterButton,
  type ClusterSettings,
  type FontEntry,
  type Fonts,
  type Operator,
  type Settings,
  type SkimSegs,
} from './defaults';
import { readColumnKeys } from './logColumns';
import { clamp, clampHistory, isFiniteNumber, isFkeyName, isUdpFormat, newOperatorId, udpPortOf } from './normalise';

type Obj = Record<string, unknown>;

export const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const textOr = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
const has = (o: Obj, key: string) => o[key] !== undefined;

export interface LoadResult {
  settings: Settings;
  /** The parse or rule failure, when one stopped the reading part-way. */
  error?: unknown;
  /** A cluster password found in clear text in the stored object (older versions kept it there). */
  legacyPassword?: string;
}

function readFonts(stored: unknown, current: Fonts): Fonts {
  const out = { ...current };
  if (!isObject(stored)) return out;
  for (const w of FONT_WINDOWS) {
    const e = stored[w];
    if (!isObject(e)) continue;
    const entry: FontEntry = { family: '', size: 0, slashedZero: false };
    if (typeof e.family === 'string') entry.family = e.family;
    if (isFiniteNumber(e.size) && e.size >= 0) entry.size = e.size;
    if (typeof e.slashedZero === 'boolean') entry.slashedZero = e.slashedZero;
    out[w] = entry;
  }
  return out;
}

function readOperators(stored: unknown): Operator[] | null {
  if (!Array.isArray(stored)) return null;
  // The id names one profile: a repeated one (an edited or damaged store) keeps its first.
  const ids = new Set<string>();
  return stored
    .filter((e): e is Obj => isObject(e) && typeof e.id === 'string' && !ids.has(e.id) && Boolean(ids.add(e.id)))
    .map((e) => ({
      id: e.id as string,
      call: textOr(e.call, '').toUpperCase(),
      name: textOr(e.name, ''),
      qth: textOr(e.qth, ''),
      grid: textOr(e.grid, '').toUpperCase(),
    }));
}

function readTextMap(stored: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isObject(stored)) return out;
  for (const [k, v] of Object.entries(stored)) if (typeof v === 'string') out[k] = v;
  return out;
}

/** Cluster buttons: entries whose command is a text, filled with empty buttons to 21, cut to 21. */
export function readClusterButtons(stored: unknown): ClusterButton[] {
  const list: ClusterButton[] = [];
  if (Array.isArray(stored)) {
    for (const e of stored) {
      if (!isObject(e) || typeof e.command !== 'string') continue;
      list.push({ label: e.label === undefined || e.label === null ? '' : String(e.label), command: e.command });
    }
  }
  while (list.length < CLUSTER_BUTTONS) list.push({ label: '', command: '' });
  return list.slice(0, CLUSTER_BUTTONS);
}

/** The defaults overlaid field by field with the stored object; a field of the wrong type keeps its default. */
function readCluster(stored: unknown, currentPassword: string): { cluster: ClusterSettings; legacyPassword?: string } {
  const c = defaultCluster();
  const s = isObject(stored) ? stored : {};
  for (const key of ['enabled', 'rttyOnly', 'segOnly'] as const) if (typeof s[key] === 'boolean') c[key] = s[key];
  for (const key of ['host', 'call'] as const) if (typeof s[key] === 'string') c[key] = s[key];
  for (const key of ['port', 'fontPx'] as const) if (isFiniteNumber(s[key])) c[key] = s[key];
  c.bandMode = s.bandMode === 'all' || s.bandMode === 'sel' ? s.bandMode : 'auto';
  c.bands = Array.isArray(s.bands) ? [...s.bands] : [];
  c.continents = Array.isArray(s.continents)
    ? s.continents.filter((x): x is string => (CONTINENTS as readonly unknown[]).includes(x))
    : [];
  c.keepMin = (KEEP_MINUTES as readonly unknown[]).includes(s.keepMin) ? (s.keepMin as number) : 15;
  // The checks apply to the overlaid value: an absent field keeps the default's.
  if (s.macros !== undefined) c.macros = readClusterButtons(s.macros);
  // The file carries an empty password; the one in memory came from the credential store.
  const legacy = typeof s.password === 'string' && s.password !== '' ? s.password : undefined;
  c.password = legacy ?? currentPassword;
  return { cluster: c, legacyPassword: legacy };
}

function readSkimSegs(stored: unknown): SkimSegs {
  const segs = defaultSkimSegs();
  if (!isObject(stored)) return segs;
  for (const band of SKIM_BANDS) {
    const b = stored[band];
    if (!isObject(b)) continue;
    for (const w of SKIM_WIDTHS) {
      const pair = b[w];
      if (Array.isArray(pair) && pair.length === 2 && pair.every((x) => isFiniteNumber(x) && x > 0)) {
        segs[band][w] = [pair[0], pair[1]];
      }
    }
  }
  return segs;
}

/** Every rule of the table, applied to `draft` in the table's order. */
function applyKeys(o: Obj, d: Settings, result: LoadResult): void {
  d.myCall = textOr(o.myCall, '').toUpperCase();
  d.myName = textOr(o.myName, '');
  d.myQth = textOr(o.myQth, '');
  d.myGrid = textOr(o.myGrid, '').toUpperCase();
  d.scpPath = textOr(o.scpPath, '');
  if (has(o, 'decodeHistoryLines')) d.decodeHistoryLines = clampHistory(o.decodeHistoryLines);
  if (typeof o.tciUrl === 'string' && o.tciUrl !== '') d.tciUrl = o.tciUrl;
  d.fonts = readFonts(o.fonts, d.fonts);
  if (isFiniteNumber(o.squelch)) {
    // Older versions stored 30 as their default; such a value means "never chosen".
    d.squelch = o.sqRev !== 2 && o.squelch === 30 ? 65 : clamp(o.squelch, 0, 100);
  }
  if (o.logFreqMode === 'dial' || o.logFreqMode === 'mark') d.logFreqMode = o.logFreqMode;
  const ops = readOperators(o.operators);
  if (ops) d.operators = ops;
  d.activeOperatorId = textOr(o.activeOperatorId, '');
  if (has(o, 'udpEnabled')) d.udpEnabled = Boolean(o.udpEnabled);
  if (typeof o.udpHost === 'string' && o.udpHost !== '') d.udpHost = o.udpHost;
  const port = udpPortOf(o.udpPort);
  if (port !== null) d.udpPort = port;
  if (isUdpFormat(o.udpFormat)) d.udpFormat = o.udpFormat;
  if (has(o, 'udpLive')) d.udpLive = Boolean(o.udpLive);
  d.rxMode = 'both';
  if (has(o, 'checkUpdates')) d.checkUpdates = Boolean(o.checkUpdates);
  if (has(o, 'onTop')) d.onTop = Boolean(o.onTop);
  if (has(o, 'spotAllCalls')) d.spotAllCalls = Boolean(o.spotAllCalls);
  if (isFiniteNumber(o.txLevel)) d.txLevel = clamp(Math.round(o.txLevel), 1, 100);
  if (isFiniteNumber(o.txDelay)) d.txDelay = clamp(Math.round(o.txDelay), 0, 200);
  if (has(o, 'ctrlFkeys')) d.ctrlFkeys = Boolean(o.ctrlFkeys);
  if (isFkeyName(o.autoCqKey)) d.autoCqKey = o.autoCqKey;
  const cluster = readCluster(o.cluster, d.cluster.password);
  d.cluster = cluster.cluster;
  if (cluster.legacyPassword) result.legacyPassword = cluster.legacyPassword;
  if (typeof o.activeContest === 'string') d.activeContest = o.activeContest;
  d.contestFiles = readTextMap(o.contestFiles);
  d.contestColumns = readTextMap(o.contestColumns);
  if (o.namesFile === null || typeof o.namesFile === 'string') d.namesFile = o.namesFile;
  if (isFiniteNumber(o.autoCqSec)) d.autoCqSec = clamp(Math.round(o.autoCqSec), 1, 300);
  if (has(o, 'fkeysGlobal')) d.fkeysGlobal = Boolean(o.fkeysGlobal);
  if (typeof o.exch === 'string') d.exch = o.exch.toUpperCase().slice(0, 16);
  if (has(o, 'exchFix')) d.exchFix = Boolean(o.exchFix);
  Object.assign(d, readColumnKeys(o.logCols, o.logColSet, o.logColSets));
  d.adifFolder = textOr(o.adifFolder, '');
  d.recFolder = textOr(o.recFolder, '');
  if (has(o, 'nb')) d.nb = Boolean(o.nb);
  if (has(o, 'notch')) d.notch = Boolean(o.notch);
  if (has(o, 'offsetAuto')) d.offsetAuto = Boolean(o.offsetAuto);
  if (isFiniteNumber(o.diglOffsetHz)) d.offsetHz = clamp(Math.round(o.diglOffsetHz), 0, 4000);
  d.skimSegs = readSkimSegs(o.skimSegs);
}

/** Makes sure one operator exists and applies the active one (or the first) to the station fields. */
export function applyOperators(d: Settings, newId: () => string = newOperatorId): void {
  if (d.operators.length === 0) {
    d.operators = [{ id: newId(), call: d.myCall, name: d.myName, qth: d.myQth, grid: d.myGrid }];
  }
  const op = d.operators.find((o) => o.id === d.activeOperatorId) ?? d.operators[0];
  d.activeOperatorId = op.id;
  d.myCall = op.call;
  d.myName = op.name;
  d.myQth = op.qth;
  d.myGrid = op.grid;
}

/**
 * The settings after reading the stored text (null or "" when nothing is stored) over the current
 * ones. A text that is not a JSON object, or a rule that fails, stops the reading there: the keys
 * already read keep their new values, the others their current ones; `error` tells why.
 */
export function readSettings(current: Settings, text: string | null, newId?: () => string): LoadResult {
  const draft = structuredClone(current);
  const result: LoadResult = { settings: draft };
  if (text !== null && text !== '') {
    try {
      const parsed: unknown = JSON.parse(text);
      if (!isObject(parsed)) throw new Error('the stored settings are not a JSON object');
      applyKeys(parsed, draft, result);
    } catch (e) {
      result.error = e;
    }
  }
  applyOperators(draft, newId);
  return result;
}
