// The eight contests the program knows: which call-history columns give the received exchange, and
// which zone the country file proposes when the file gives nothing.

export interface ContestDef {
  id: string;
  name: string;
  /** Call-history columns for the received exchange, most preferred first. */
  cols: readonly string[];
  fallback: 'cq' | 'itu' | 'none';
  /** Entities whose proposal is the zone followed by the file's value. */
  zonePlus?: readonly string[];
  /** Italian, English. */
  note: readonly [string, string];
}

const SERIAL_OTHERS = (it: string, en: string): [string, string] => [
  `${it} (gli altri mandano un progressivo)`,
  `${en} (the others send a serial)`,
];

export const ContestTable: readonly ContestDef[] = [
  {
    id: 'CQWWRTTY',
    name: 'CQ WW RTTY DX',
    cols: ['State', 'Sect', 'Exch1'],
    fallback: 'cq',
    zonePlus: ['United States', 'Canada'],
    note: [
      'zona CQ da BIGCTY; USA / VE: zona + stato / provincia dal file',
      'CQ zone from BIGCTY; US / VE: zone + state / province from the file',
    ],
  },
  {
    id: 'WWDIGI',
    name: 'World Wide Digi DX',
    cols: ['Loc1', 'Grid', 'Exch1'],
    fallback: 'none',
    note: ['locatore a 4 caratteri', '4-character locator'],
  },
  {
    id: 'MAKRORTTY',
    name: 'Makrothen RTTY',
    cols: ['Loc1', 'Grid', 'Exch1'],
    fallback: 'none',
    note: ['locatore a 4 caratteri', '4-character locator'],
  },
  {
    id: 'JARLWWRTTY',
    name: 'JARL World Wide RTTY',
    cols: ['Exch1'],
    fallback: 'none',
    note: ['la colonna Exch1 del file', "the file's Exch1 column"],
  },
  { id: 'EARTTY', name: 'EA RTTY', cols: ['Exch1', 'Sect'], fallback: 'none', note: SERIAL_OTHERS('provincia EA', 'EA province') },
  { id: 'SPDXRTTY', name: 'SP DX RTTY', cols: ['Exch1', 'Sect'], fallback: 'none', note: SERIAL_OTHERS('provincia SP', 'SP province') },
  {
    id: 'RUSDXRTTY',
    name: 'Russian DX (RDXC)',
    cols: ['Exch1', 'Sect', 'Loc1'],
    fallback: 'none',
    note: SERIAL_OTHERS('oblast russo', 'Russian oblast'),
  },
  {
    id: 'ARIDXRTTY',
    name: 'ARI International DX',
    cols: ['Sect', 'Exch1', 'Loc1'],
    fallback: 'none',
    note: SERIAL_OTHERS('provincia italiana', 'Italian province'),
  },
];

/** The contest with exactly this id, or undefined. */
export function contestById(id: string): ContestDef | undefined {
  return ContestTable.find((c) => c.id === id);
}

/**
 * Whether every station of the contest sends a zone (the contests whose received exchange falls
 * back to the country file's zone): an exchange that is a fixed text, never a serial to raise.
 */
export function sendsZone(contestId: string): boolean {
  const c = contestById(contestId);
  return c !== undefined && c.fallback !== 'none';
}
