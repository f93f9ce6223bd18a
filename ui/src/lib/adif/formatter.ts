// ADIF text of the program's QSOs: one field, one record, a whole file. Every length counts the
// UTF-8 bytes of its value, as the ADIF reader and other loggers count them, so a name with "ö" or
// an emoji reads back whole; values are written as they are.

import { bandOf } from '../freq/rigFrequencyModel';
import type { Qso } from '../log/records';
import { sentExchange } from './sent';
import { NO_STATION, countryOf, stationCall, stationGrid, type StationContext } from './station';
import { adifDate, adifTime, isDigits, utf8Length, withoutLeadingZeros } from './text';

export function adifFieldText(name: string, value: string): string {
  return `<${name}:${utf8Length(value)}>${value}`;
}

const hasBand = (band: string | undefined): band is string => !!band && band !== '—' && band !== '?';

/** Hertz as megahertz with exactly six decimals (14085000 → "14.085000"). */
export function adifFreq(hz: number): string {
  const n = Math.round(hz);
  return `${Math.floor(n / 1_000_000)}.${String(n % 1_000_000).padStart(6, '0')}`;
}

/** One QSO as an ADIF record ending "<EOR>", without a line end. */
export function adifRecord(q: Qso, ctx: StationContext = NO_STATION): string {
  const f: string[] = [adifFieldText('CALL', q.call), adifFieldText('QSO_DATE', adifDate(q.ts)), adifFieldText('TIME_ON', adifTime(q.ts))];
  if (hasBand(q.band)) f.push(adifFieldText('BAND', q.band.toUpperCase()));
  if (q.freqHz) f.push(adifFieldText('FREQ', adifFreq(q.freqHz)));
  if (q.freqRxHz) {
    f.push(adifFieldText('FREQ_RX', adifFreq(q.freqRxHz)));
    const rxBand = bandOf(q.freqRxHz);
    if (hasBand(rxBand)) f.push(adifFieldText('BAND_RX', rxBand.toUpperCase()));
  }
  // Each QSO's own mode: an imported CW or FT8 contact stays what it was.
  f.push(adifFieldText('MODE', q.mode?.trim() ? q.mode.trim() : 'RTTY'));
  if (q.rstSent) f.push(adifFieldText('RST_SENT', q.rstSent));
  if (q.rstRcvd) f.push(adifFieldText('RST_RCVD', q.rstRcvd));
  if (q.name) f.push(adifFieldText('NAME', q.name));
  if (q.qth) f.push(adifFieldText('QTH', q.qth));
  if (q.grid) f.push(adifFieldText('GRIDSQUARE', q.grid));
  const sent = sentExchange(q);
  if (sent) f.push(adifFieldText('STX_STRING', sent));
  if (isDigits(sent)) f.push(adifFieldText('STX', withoutLeadingZeros(sent)));
  if (q.exchRcvd) f.push(adifFieldText('SRX_STRING', q.exchRcvd));
  if (isDigits(q.exchRcvd)) f.push(adifFieldText('SRX', withoutLeadingZeros(q.exchRcvd)));
  const country = countryOf(ctx, q.call);
  if (country) {
    f.push(adifFieldText('COUNTRY', country.name));
    if (country.cont) f.push(adifFieldText('CONT', country.cont));
    if (country.cq) f.push(adifFieldText('CQZ', country.cq));
    if (country.itu) f.push(adifFieldText('ITUZ', country.itu));
  }
  const station = stationCall(q.operator, ctx);
  if (station) {
    f.push(adifFieldText('STATION_CALLSIGN', station));
    f.push(adifFieldText('OPERATOR', station));
  }
  const myGrid = stationGrid(station, ctx);
  if (myGrid) f.push(adifFieldText('MY_GRIDSQUARE', myGrid));
  if (q.note) f.push(adifFieldText('COMMENT', q.note));
  f.push('<EOR>');
  return f.join(' ');
}

/** The header of an ADIF file written now, up to and with its empty line. */
export function adifHeader(now: number = Date.now()): string {
  return (
    'ADIF export from ZUV-RTTY\n' +
    '<ADIF_VER:5>3.1.4\n' +
    '<PROGRAMID:8>ZUV-RTTY\n' +
    `<CREATED_TIMESTAMP:15>${adifDate(now)} ${adifTime(now)}\n` +
    '<EOH>\n' +
    '\n'
  );
}

/** A whole ADIF file: the header, then one line per QSO in the list's order. */
export function adifFileText(qsos: readonly Qso[], record: (q: Qso) => string = (q) => adifRecord(q), now: number = Date.now()): string {
  let out = adifHeader(now);
  for (const q of qsos) out += record(q) + '\n';
  return out;
}

/** The ADIF texts as one group. */
export const AdifFormatter = { adifFieldText, adifRecord, adifFileText } as const;
