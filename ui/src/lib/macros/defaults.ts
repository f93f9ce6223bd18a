// The 24 function-key macros: F1 to F12 and the Ctrl row CF1 to CF12, with their defaults.

export interface MacroSlot {
  key: string;
  label: string;
  text: string;
}

export const LABEL_MAX = 10;

export const MACRO_KEYS: readonly string[] = [
  ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
  ...Array.from({ length: 12 }, (_, i) => `CF${i + 1}`),
];

/** How a key is shown: F1 as it is, CF1 as "Ctrl F1". */
export const keyLabel = (key: string) => (key.startsWith('CF') ? `Ctrl ${key.slice(1)}` : key);

const DEFAULTS: readonly [string, string][] = [
  ['CQ', '<CRLF>CQ CQ CQ DE <MYCALL> <MYCALL> <MYCALL><CRLF>CQ CQ CQ DE <MYCALL> <MYCALL> <MYCALL> PSE K<CRLF>'],
  ['Answer', '<CRLF><CALL> <CALL> DE <MYCALL> <MYCALL> <MYCALL> KN<CRLF>'],
  [
    'Report',
    '<CRLF><CALL> DE <MYCALL> TNX FER CALL<CRLF>UR RST <RST> <RST><CRLF>NAME <MYNAME> <MYNAME><CRLF>QTH <MYQTH> <MYQTH> LOC <LOC><CRLF>HW? <CALL> DE <MYCALL> KN<CRLF>',
  ],
  ['73 SK', '<CRLF><CALL> DE <MYCALL> TNX FER NICE QSO <OPNAME> 73 ES GUD DX<CRLF><CALL> DE <MYCALL> SK<CRLF>'],
  ['BTU', '<CRLF>BTU <CALL> DE <MYCALL> KN<CRLF>'],
  ['AGN?', '<CRLF><CALL> DE <MYCALL> PSE AGN AGN KN<CRLF>'],
  ['QRZ?', '<CRLF>QRZ? QRZ? DE <MYCALL> <MYCALL> K<CRLF>'],
  ['My call', '<MYCALL> <MYCALL>'],
  ['Name/QTH', '<CRLF>NAME <MYNAME> <MYNAME> QTH <MYQTH> <MYQTH> LOC <LOC> <LOC><CRLF>'],
  ['Station', '<CRLF>RIG: TCI SDR - ANT: DIPOLE - PWR: 100 W<CRLF>'],
  ['QSL', '<CRLF>QSL VIA BUREAU / LOTW / CLUBLOG OK<CRLF>'],
  ['CQ DX', '<CRLF>CQ DX CQ DX CQ DX DE <MYCALL> <MYCALL> <MYCALL> DX K<CRLF>'],
  [
    'CQ x3',
    '<CRLF>CQ CQ CQ DE <MYCALL> <MYCALL> <MYCALL><CRLF>CQ CQ CQ DE <MYCALL> <MYCALL> <MYCALL><CRLF>CQ CQ CQ DE <MYCALL> <MYCALL> <MYCALL> PSE K<CRLF>',
  ],
  ['Call x3', '<CRLF><CALL> <CALL> <CALL> DE <MYCALL> <MYCALL> <MYCALL> KN<CRLF>'],
  ['Name?', '<CRLF><CALL> DE <MYCALL> PSE UR NAME? KN<CRLF>'],
  ['QTH?', '<CRLF><CALL> DE <MYCALL> PSE UR QTH? KN<CRLF>'],
  ['RST?', '<CRLF><CALL> DE <MYCALL> PSE RPT RST? KN<CRLF>'],
  ['QRL?', '<CRLF>QRL? DE <MYCALL><CRLF>'],
  ['QSY', '<CRLF><CALL> DE <MYCALL> PSE QSY UP 2 KN<CRLF>'],
  ['Wx', '<CRLF>WX HR IS ... TEMP ... C<CRLF>'],
  ['UTC', '<CRLF>UTC <UTC> DATE <DATE><CRLF>'],
  ['', ''],
  ['', ''],
  ['', ''],
];

export const DEFAULT_MACROS: readonly MacroSlot[] = MACRO_KEYS.map((key, i) => ({
  key,
  label: DEFAULTS[i][0],
  text: DEFAULTS[i][1],
}));

/** A fresh copy of the defaults. */
export const defaultSlots = (): MacroSlot[] => DEFAULT_MACROS.map((s) => ({ ...s }));

/** Older macros named the serial SERIAL; it is EXCH now. */
export const serialToExch = (text: string) => text.replace(/<serial>/gi, '<EXCH>');
