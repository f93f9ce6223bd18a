// What an ADIF record or a logger-link message says about the station and the worked country:
// the own call, locator and operator profiles of the settings, and the country look-up.

import type { Operator } from '../settings/defaults';

/** The country record of a call as the country data answer it. */
export interface CountryRecord {
  entity?: { name?: unknown; prefix?: unknown } | null;
  cont?: unknown;
  cq?: unknown;
  itu?: unknown;
}

export interface StationContext {
  myCall: string;
  myGrid: string;
  operators: readonly Pick<Operator, 'call' | 'grid'>[];
  lookup: (call: string) => CountryRecord | null;
}

/** No station set up and no country data. */
export const NO_STATION: StationContext = { myCall: '', myGrid: '', operators: [], lookup: () => null };

/** The parts of a country record the messages use; null without a country. */
export interface Country {
  name: string;
  prefix: string;
  cont: string;
  cq: string;
  itu: string;
}

const part = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

export function countryOf(ctx: StationContext, call: string): Country | null {
  let r: CountryRecord | null;
  try {
    r = ctx.lookup(call);
  } catch {
    return null;
  }
  if (!r || typeof r !== 'object') return null;
  const name = part(r.entity?.name);
  if (!name) return null;
  return { name, prefix: part(r.entity?.prefix), cont: part(r.cont), cq: part(r.cq), itu: part(r.itu) };
}

/** The call that worked the QSO: its operator, else the own call. */
export const stationCall = (operator: string | undefined, ctx: StationContext): string => operator || ctx.myCall;

/** The locator of the station call: its profile's, else the own locator; upper case. */
export function stationGrid(call: string, ctx: StationContext): string {
  const profile = ctx.operators.find((o) => o.call === call);
  return (profile?.grid ? profile.grid : ctx.myGrid).toUpperCase();
}
