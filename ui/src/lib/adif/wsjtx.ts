// The JSON records the back end wraps into WSJT-X datagrams (`WsjtxJsonFormatter`): QSO Logged of
// a logged QSO, Status of the live state, and the ADIF text of Logged ADIF.

import type { Qso } from '../log/records';
import { sentExchange } from './sent';
import type { LiveStatus } from '../stores/storeTypes';

const wholeHz = (hz: number): number => Math.max(0, Math.round(hz) || 0);

/** The `WsjtxQso` JSON of a QSO; the own call and locator come from the settings. */
export function wsjtxQso(q: Qso, myCall: string, myGrid: string): string {
  return JSON.stringify({
    time_off_ms: q.ts,
    time_on_ms: q.ts,
    dx_call: q.call,
    dx_grid: q.grid ?? '',
    tx_freq_hz: wholeHz(q.freqHz),
    mode: q.mode || 'RTTY',
    report_sent: q.rstSent,
    report_rcvd: q.rstRcvd,
    tx_power: '',
    comments: q.note ?? '',
    name: q.name ?? '',
    operator_call: q.operator || myCall,
    my_call: myCall,
    my_grid: myGrid,
    exch_sent: sentExchange(q),
    exch_rcvd: q.exchRcvd,
    prop_mode: '',
  });
}

/** The `WsjtxStatus` JSON of the live state. */
export function wsjtxStatus(live: LiveStatus): string {
  return JSON.stringify({
    dial_hz: wholeHz(live.freqHz),
    mode: 'RTTY',
    dx_call: live.call,
    report: live.call !== '' ? live.rstSent : '',
    tx_mode: 'RTTY',
    tx_enabled: live.txEnabled,
    transmitting: live.transmitting,
    decoding: !live.transmitting,
    rx_df: 0,
    tx_df: 0,
    de_call: live.myCall,
    de_grid: live.myGrid,
    dx_grid: '',
    tx_message: '',
  });
}

/** The text of Logged ADIF: a small header and the QSO's record. */
export function loggedAdif(record: string): string {
  return `\n<adif_ver:5>3.1.4\n<programid:8>ZUV-RTTY\n<EOH>\n${record}\n`;
}

/** The WSJT-X records as one group. */
export const WsjtxJsonFormatter = { wsjtxQso, wsjtxStatus, loggedAdif } as const;
