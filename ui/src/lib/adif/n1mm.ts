// N1MM+ UDP documents (`N1mmXmlFormatter`): a logged contact, the look-up and radio state of the
// station being worked, and the test message. Each is a small XML document, one element per line.

import type { Qso } from '../log/records';
import type { LiveStatus } from '../stores/storeTypes';
import { countryOf, stationCall, type StationContext } from './station';
import { isDigits, isoSeconds, withoutLeadingZeros } from './text';

type Element = readonly [name: string, value: string | number];

export function xmlEscape(text: string): string {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;').replaceAll("'", '&apos;');
}

function xmlDocument(root: string, elements: readonly Element[]): string {
  let out = `<?xml version="1.0" encoding="utf-8"?>\n<${root}>\n`;
  for (const [name, value] of elements) out += `\t<${name}>${xmlEscape(String(value))}</${name}>\n`;
  return `${out}</${root}>\n`;
}

/** Hertz in units of 10 Hz, halves rounded up. */
export const tenHz = (hz: number): number => Math.floor(hz / 10 + 0.5);

const N1MM_BANDS: readonly [from: number, below: number, band: string][] = [
  [1.8, 2, '1.8'],
  [3.5, 4, '3.5'],
  [5.25, 5.45, '5'],
  [7, 7.3, '7'],
  [10.1, 10.15, '10'],
  [14, 14.35, '14'],
  [18.068, 18.168, '18'],
  [21, 21.45, '21'],
  [24.89, 24.99, '24'],
  [28, 29.7, '28'],
  [50, 54, '50'],
  [144, 148, '144'],
  [430, 440, '432'],
];

/** The band as N1MM+ names it ("14", "3.5"); outside the bands the whole megahertz, "" below 1 MHz. */
export function n1mmBand(hz: number): string {
  const mhz = hz / 1_000_000;
  for (const [from, below, band] of N1MM_BANDS) if (mhz >= from && mhz < below) return band;
  return mhz >= 1 ? String(Math.floor(mhz)) : '';
}

function contactElements(q: Qso, ctx: StationContext): Element[] {
  const me = stationCall(q.operator, ctx);
  const country = countryOf(ctx, q.call);
  const tx = tenHz(q.freqHz);
  const rcvdDigits = isDigits(q.exchRcvd);
  return [
    ['app', 'N1MM'],
    ['contestname', 'DX'],
    ['contestnr', '1'],
    ['timestamp', isoSeconds(q.ts)],
    ['mycall', me],
    ['band', n1mmBand(q.freqHz)],
    ['rxfreq', q.freqRxHz ? tenHz(q.freqRxHz) : tx],
    ['txfreq', tx],
    ['operator', me],
    ['mode', 'RTTY'],
    ['call', q.call],
    ['countryprefix', country?.prefix ?? ''],
    ['wpxprefix', ''],
    ['stationprefix', me],
    ['continent', country?.cont ?? ''],
    ['snt', q.rstSent],
    ['sntnr', isDigits(q.exchSent) ? withoutLeadingZeros(q.exchSent) : String(q.serialSent)],
    ['rcv', q.rstRcvd],
    ['rcvnr', rcvdDigits ? withoutLeadingZeros(q.exchRcvd) : '0'],
    ['gridsquare', q.grid ?? ''],
    ['exchange1', q.exchRcvd !== '' && !rcvdDigits ? q.exchRcvd : ''],
    ['section', ''],
    ['comment', q.note ?? ''],
    ['qth', q.qth ?? ''],
    ['name', q.name ?? ''],
    ['power', ''],
    ['misctext', ''],
    ['zone', country?.cq ?? ''],
    ['prec', ''],
    ['ck', '0'],
    ['ismultiplier1', '0'],
    ['ismultiplier2', '0'],
    ['ismultiplier3', '0'],
    ['points', '1'],
    ['radionr', '1'],
    ['run1run2', '1'],
    ['RoverLocation', ''],
    ['RadioInterfaced', '1'],
    ['NetworkedCompNr', '0'],
    ['IsOriginal', 'True'],
    ['NetBiosName', 'ZUV-RTTY'],
    ['IsRunQSO', '0'],
    ['StationName', 'ZUV-RTTY'],
    ['ID', q.id.replaceAll('-', '')],
    ['IsClaimedQso', 'True'],
  ];
}

/** The `contactinfo` document of a logged QSO. */
export function contactInfo(q: Qso, ctx: StationContext): string {
  return xmlDocument('contactinfo', contactElements(q, ctx));
}

/** The `lookupinfo` document of the station being worked: the contact elements of what is known so far. */
export function lookupInfo(live: LiveStatus, ctx: StationContext, now: number): string {
  const q: Qso = {
    id: '0'.repeat(32),
    ts: now,
    call: live.call,
    freqHz: live.freqHz,
    band: '',
    mode: 'RTTY',
    rstSent: live.rstSent,
    rstRcvd: '',
    exchSent: '',
    exchRcvd: '',
    serialSent: 0,
    operator: live.myCall,
  };
  return xmlDocument('lookupinfo', contactElements(q, ctx));
}

/** The `RadioInfo` document of the live state. */
export function radioInfo(live: LiveStatus): string {
  const f = tenHz(live.freqHz);
  return xmlDocument('RadioInfo', [
    ['app', 'N1MM'],
    ['StationName', 'ZUV-RTTY'],
    ['RadioNr', '1'],
    ['Freq', f],
    ['TXFreq', f],
    ['Mode', 'RTTY'],
    ['mycall', live.myCall],
    ['OpCall', live.myCall],
    ['IsRunning', 'False'],
    ['FocusEntry', '0'],
    ['EntryWindowHwnd', '0'],
    ['Antenna', '0'],
    ['Rotors', ''],
    ['FocusRadioNr', '1'],
    ['IsStereo', 'False'],
    ['IsSplit', 'False'],
    ['ActiveRadioNr', '1'],
    ['IsTransmitting', live.transmitting ? 'True' : 'False'],
    ['FunctionKeyCaption', ''],
    ['RadioName', 'TCI'],
    ['AuxAntSelected', '-1'],
    ['AuxAntSelectedName', ''],
    ['IsConnected', 'True'],
  ]);
}

/** The test message of the N1MM+ format. */
export function appInfo(): string {
  return xmlDocument('AppInfo', [
    ['app', 'N1MM'],
    ['dbname', 'ZUV-RTTY'],
    ['contestnr', '1'],
    ['contestname', 'DX'],
    ['StationName', 'ZUV-RTTY'],
  ]);
}

/** The N1MM+ documents as one group. */
export const N1mmXmlFormatter = { contactInfo, lookupInfo, radioInfo, appInfo, xmlEscape, n1mmBand, tenHz } as const;
