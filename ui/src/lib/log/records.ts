// The contest log's records as the back end stores and answers them, and the one change to a log's
// QSO list that the windows and the back end pass around (`LogOp`).

// A type alias (not an interface), so that a QSO passes where any plain record is taken.
export type Qso = {
  id: string;
  ts: number;
  call: string;
  freqHz: number;
  band: string;
  mode: string;
  rstSent: string;
  rstRcvd: string;
  exchSent: string;
  exchRcvd: string;
  serialSent: number;
  note?: string;
  name?: string;
  qth?: string;
  operator?: string;
  freqRxHz?: number;
  grid?: string;
};

export interface LogMeta {
  id: string;
  name: string;
  contestId: string;
  setupId: string;
  created: number;
}

export interface LogListEntry extends LogMeta {
  count: number;
  firstTs: number | null;
  lastTs: number | null;
}

export interface LogFile {
  meta: LogMeta;
  qsos: Qso[];
}

export type LogOp =
  | { op: 'add'; qso: Qso }
  | { op: 'remove'; id: string }
  | { op: 'update'; qso: Qso }
  | { op: 'clear' };

/** Fields of a QSO that an update may change; a field given as undefined leaves the record. */
export type QsoChanges = { [K in Exclude<keyof Qso, 'id'>]?: Qso[K] | undefined };

/** The keys of a QSO in the order the back end writes them. */
export const QSO_KEYS = [
  'id',
  'ts',
  'call',
  'freqHz',
  'band',
  'mode',
  'rstSent',
  'rstRcvd',
  'exchSent',
  'exchRcvd',
  'serialSent',
  'note',
  'name',
  'qth',
  'operator',
  'freqRxHz',
  'grid',
] as const satisfies readonly (keyof Qso)[];

/** The record with the changes laid over it, keys in the stored order, absent fields left out. */
export function withChanges(qso: Qso, changes: QsoChanges): Qso {
  const merged: Record<string, unknown> = { ...qso, ...changes, id: qso.id };
  const out: Record<string, unknown> = {};
  for (const k of QSO_KEYS) if (merged[k] !== undefined && merged[k] !== null) out[k] = merged[k];
  return out as unknown as Qso;
}

const isText = (v: unknown): v is string => typeof v === 'string';
const isWhole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);

/** A QSO as this page needs it: the required fields present with their kinds. */
export function isQso(v: unknown): v is Qso {
  if (!v || typeof v !== 'object') return false;
  const q = v as Record<string, unknown>;
  return (
    isText(q.id) &&
    isWhole(q.ts) &&
    isText(q.call) &&
    isWhole(q.freqHz) &&
    isText(q.band) &&
    isText(q.mode) &&
    isText(q.rstSent) &&
    isText(q.rstRcvd) &&
    isText(q.exchSent) &&
    isText(q.exchRcvd) &&
    isWhole(q.serialSent)
  );
}

export function isLogMeta(v: unknown): v is LogMeta {
  if (!v || typeof v !== 'object') return false;
  const m = v as Record<string, unknown>;
  return isText(m.id) && isText(m.name) && isWhole(m.created);
}

/** A reply of log_open or log_create: its meta and the QSOs that have the shape of one. */
export function logFileOf(v: unknown): LogFile | null {
  if (!v || typeof v !== 'object') return null;
  const f = v as { meta?: unknown; qsos?: unknown };
  if (!isLogMeta(f.meta) || !Array.isArray(f.qsos)) return null;
  return { meta: f.meta, qsos: f.qsos.filter(isQso) };
}

/** A log operation received from another window, or null when it is not one. */
export function logOpOf(v: unknown): LogOp | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as { op?: unknown; qso?: unknown; id?: unknown };
  if ((o.op === 'add' || o.op === 'update') && isQso(o.qso)) return { op: o.op, qso: o.qso };
  if (o.op === 'remove' && isText(o.id)) return { op: 'remove', id: o.id };
  if (o.op === 'clear') return { op: 'clear' };
  return null;
}

export function logListOf(v: unknown): LogListEntry[] | null {
  if (!Array.isArray(v)) return null;
  return v.filter((e): e is LogListEntry => isLogMeta(e) && isWhole((e as LogListEntry).count));
}
