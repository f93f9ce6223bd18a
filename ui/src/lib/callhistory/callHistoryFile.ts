// One call-history file (N1MM format): comment lines "#…", a column line "!!Order!!,Call,Name,…,"
// and one row per call with its values in column order. A file may carry more than one column
// line; each row keeps the columns that were in force when it was read.

const DEFAULT_COLUMNS: readonly string[] = ['Call', 'Exch1'];
const MIN_CALL_LENGTH = 3;

interface Row {
  cols: readonly string[];
  values: string[];
}

/** The keys a call is looked up under: the whole call, then its home-call parts, longest first. */
export function callKeys(call: string): string[] {
  const whole = String(call ?? '').trim().toUpperCase();
  if (!whole.includes('/')) return [whole];
  const parts = whole
    .split('/')
    .map((p, i) => ({ p, i }))
    .filter(({ p }) => p.length >= 3 && /[0-9]/.test(p))
    .sort((a, b) => b.p.length - a.p.length || a.i - b.i)
    .map(({ p }) => p);
  return [whole, ...parts];
}

/** The file name upper-cased with everything but A-Z and 0-9 removed ("cq-ww rtty.txt" → "CQWWRTTYTXT"). */
export function normaliseFileName(name: string): string {
  return String(name ?? '')
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '');
}

const sameName = (a: string, b: string) => a.toUpperCase() === b.toUpperCase();

export class CallHistoryFile {
  /** The columns in force at the end of the file, Call included. */
  allCols: readonly string[] = DEFAULT_COLUMNS;
  readonly rows = new Map<string, Row>();

  constructor(text: string) {
    let cols = DEFAULT_COLUMNS;
    let callAt = 0;
    for (const raw of String(text ?? '').split('\n')) {
      const line = raw.trim().replace(/^\uFEFF/, '');
      if (line === '' || line.startsWith('#')) continue;
      const fields = line.split(',').map((f) => f.trim());
      if (fields[0].toUpperCase() === '!!ORDER!!') {
        const names = fields.slice(1);
        while (names.length > 0 && names[names.length - 1] === '') names.pop();
        cols = names.map((n) => (n === '' ? '?' : n));
        callAt = Math.max(0, cols.findIndex((n) => n.toUpperCase() === 'CALL'));
        continue;
      }
      if (callAt >= fields.length) continue;
      const call = fields[callAt].toUpperCase();
      if (call.length < MIN_CALL_LENGTH) continue;
      this.rows.set(call, { cols, values: cols.map((_, i) => fields[i] ?? '') });
    }
    this.allCols = cols;
  }

  get count(): number {
    return this.rows.size;
  }

  /** The columns without Call. */
  get columns(): string[] {
    return this.allCols.filter((c) => c.toUpperCase() !== 'CALL');
  }

  /** The column as the file writes it, or undefined (case ignored; Call never counts). */
  hasColumn(name: string): string | undefined {
    return this.columns.find((c) => sameName(c, name));
  }

  /** The first non-empty value of the column under the call's keys, or undefined. */
  get(call: string, column: string): string | undefined {
    for (const key of callKeys(call)) {
      const row = this.rows.get(key);
      if (!row) continue;
      const at = row.cols.findIndex((c) => sameName(c, column));
      const value = at < 0 ? '' : row.values[at];
      if (value) return value;
    }
    return undefined;
  }

  has(call: string): boolean {
    return callKeys(call).some((k) => this.rows.has(k));
  }
}
