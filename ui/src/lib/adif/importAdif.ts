// ADIF of any origin (as read_adif_text normalised it) to the QSOs of a new log: each record that
// has a call and a real date becomes one QSO; the others are counted as skipped. The QSOs come out
// in time order and every one without a serial of its own is numbered after the highest one.

import type { Qso } from '../log/records';
import { newQsoId } from '../log/newId';
import { adifDateTime } from './dateTime';
import { receivedExchange } from './exchange';
import { MAX_U32, freqHzOf, serialOf } from './numbers';
import { adifRecords, parseAdifRecords, type AdifRecord } from './records';

export interface ImportResult {
  qsos: Qso[];
  skipped: number;
}

type BandOf = (hz: number) => string;

const filled = (v: string | undefined): v is string => v !== undefined && v !== '';

/** The value of the first APP_…_SERIAL field in field order, when there is one. */
function appSerial(record: AdifRecord): string | undefined {
  for (const [k, v] of record) if (k.length > 10 && k.startsWith('APP_') && k.endsWith('_SERIAL')) return v;
  return undefined;
}

/** Turns records into QSOs in file order; `finish` sorts and numbers them. */
export class AdifImporter {
  readonly qsos: Qso[] = [];
  skipped = 0;
  #fileContest = '';
  readonly #bandOf: BandOf;
  readonly #newId: () => string;

  constructor(bandOf: BandOf, newId: () => string = newQsoId) {
    this.#bandOf = bandOf;
    this.#newId = newId;
  }

  take(r: AdifRecord): void {
    const call = (r.get('CALL') ?? '').trim();
    const ts = adifDateTime(r.get('QSO_DATE'), r.get('TIME_ON'));
    if (call === '' || ts === null) {
      this.skipped++;
      return;
    }
    const ownContest = (r.get('CONTEST_ID') ?? '').trim();
    if (ownContest !== '' && this.#fileContest === '') this.#fileContest = ownContest;
    const contest = ownContest || this.#fileContest;

    const freqHz = freqHzOf(r.get('FREQ'));
    const fileBand = (r.get('BAND') ?? '').trim().toLowerCase();
    const mode = r.get('MODE');
    const stxString = r.get('STX_STRING');
    const stx = r.get('STX');
    const srxString = r.get('SRX_STRING');
    const serialText = appSerial(r);
    const q: Qso = {
      id: this.#newId(),
      ts,
      call: call.toUpperCase(),
      freqHz,
      band: freqHz !== 0 ? this.#bandOf(freqHz) : fileBand || '—',
      mode: filled(mode) ? mode.trim().toUpperCase() : 'RTTY',
      rstSent: filled(r.get('RST_SENT')) ? r.get('RST_SENT')!.trim() : '599',
      rstRcvd: filled(r.get('RST_RCVD')) ? r.get('RST_RCVD')!.trim() : '599',
      exchSent: (filled(stxString) ? stxString : filled(stx) ? stx : '').trim(),
      exchRcvd: (filled(srxString) ? srxString : contest !== '' ? receivedExchange(r, contest) : '').trim(),
      serialSent: serialOf(filled(serialText) ? serialText : stx),
    };
    const optional = (key: 'note' | 'name' | 'qth' | 'grid', field: string, upper: boolean) => {
      const v = (r.get(field) ?? '').trim();
      if (v !== '') q[key] = upper ? v.toUpperCase() : v;
    };
    optional('note', 'COMMENT', false);
    optional('name', 'NAME', true);
    optional('qth', 'QTH', true);
    optional('grid', 'GRIDSQUARE', true);
    this.qsos.push(q);
  }

  /** The QSOs by time (equal times keep file order), serials given to those without one. */
  finish(): ImportResult {
    const qsos = this.qsos.slice().sort((a, b) => a.ts - b.ts);
    let next = 1;
    for (const q of qsos) if (q.serialSent >= next) next = q.serialSent + 1;
    for (const q of qsos) {
      if (q.serialSent !== 0) continue;
      q.serialSent = Math.min(next, MAX_U32);
      next++;
    }
    return { qsos, skipped: this.skipped };
  }
}

export function importAdif(text: string, bandOf: BandOf): ImportResult {
  const importer = new AdifImporter(bandOf);
  for (const r of adifRecords(text)) importer.take(r);
  return importer.finish();
}

/** The reading half of ADIF as one group. */
export const AdifImport = { parseAdifRecords, adifDateTime, receivedExchange, importAdif } as const;
