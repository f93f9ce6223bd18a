// The moment of an ADIF record from QSO_DATE and TIME_ON. A date or time outside the calendar
// (month 13, 31 April, hour 93) gives none: carried into the next unit it would be a wrong but
// plausible moment, so such a record is skipped instead.

const DAY_MS = 86_400_000;

/** Days from 1970-01-01 to a proleptic Gregorian date. */
function daysFromCivil(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y;
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function daysInMonth(y: number, m: number): number {
  if (m === 2) return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28;
  return m === 4 || m === 6 || m === 9 || m === 11 ? 30 : 31;
}

/**
 * Unix milliseconds (UTC) of a date YYYYMMDD and a time HHMM or HHMMSS (padded on the right with
 * zeros; "0000" when missing or empty), or null when either is not a real date or time.
 */
export function adifDateTime(date: string | undefined, time: string | undefined): number | null {
  const d = (date ?? '').trim();
  const t = (time === undefined || time === '' ? '0000' : time.trim()).padEnd(6, '0');
  if (!/^[0-9]{8}$/.test(d) || !/^[0-9]{6}$/.test(t)) return null;
  const year = Number(d.slice(0, 4));
  const month = Number(d.slice(4, 6));
  const day = Number(d.slice(6, 8));
  const h = Number(t.slice(0, 2));
  const mi = Number(t.slice(2, 4));
  const s = Number(t.slice(4, 6));
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (h > 23 || mi > 59 || s > 59) return null;
  return daysFromCivil(year, month, day) * DAY_MS + ((h * 60 + mi) * 60 + s) * 1000;
}
