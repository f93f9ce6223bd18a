// The received exchange of an imported contact, from the fields a contest's log carries.

import type { AdifRecord } from './records';

const present = (v: string | undefined): v is string => v !== undefined && v.trim() !== '';

export function receivedExchange(record: AdifRecord, contestId: string): string {
  const state = ['STATE', 'VE_PROV', 'ARRL_SECT'].map((k) => record.get(k)).find(present);
  let parts: (string | undefined)[];
  switch (contestId.trim().toUpperCase()) {
    case 'CQ-WW-RTTY':
      parts = [present(record.get('CQZ')) ? record.get('CQZ') : record.get('SRX'), state];
      break;
    case 'NAQP-RTTY':
      parts = [record.get('NAME'), state];
      break;
    case 'MAKROTHEN-RTTY':
      parts = [record.get('GRIDSQUARE')];
      break;
    default:
      parts = [record.get('SRX'), state];
  }
  return parts
    .filter(present)
    .map((p) => p.trim())
    .join(' ');
}
