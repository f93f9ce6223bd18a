// The received exchange proposed for a call in the active contest: the call-history file's value,
// the country file's zone, or, for the entities a contest names, both.

import type { CountryMatch } from '../cty/countryFileParser';
import { entityIs } from '../cty/entityNames';
import { us_state_cq_zone } from '../cty/usStates';
import type { ContestDef } from './contestTable';

export interface Suggestion {
  value: string;
  /** Where the value came from, for the entry form to show beside it. */
  source: string;
}

export interface ExchangeInputs {
  contest: ContestDef;
  /** The file's value for the call (upper case), when the contest has a file, a column and a value. */
  fileValue?: string;
  fileName?: string;
  column?: string;
  /** The call's country; asked only when the contest can use it. */
  match: CountryMatch | null;
  pick: (it: string, en: string) => string;
}

/** Whether the contest's proposal can use the country file at all. */
export function needsCountry(contest: ContestDef): boolean {
  return contest.fallback !== 'none' || (contest.zonePlus?.length ?? 0) > 0;
}

const SEP = ' \u00b7 ';

export function suggestExchange({ contest, fileValue, fileName, column, match, pick }: ExchangeInputs): Suggestion | null {
  const cqSource = `${contest.name}${SEP}BIGCTY (${pick('zona CQ', 'CQ zone')})`;
  const fileSource = `${fileName} (${column})`;

  if (contest.zonePlus && contest.zonePlus.length > 0 && match) {
    const filePart = fileValue && contest.zonePlus.some((n) => entityIs(match.entity, n)) ? fileValue : '';
    let zone: number | undefined;
    if (filePart && entityIs(match.entity, 'United States')) zone = us_state_cq_zone(filePart);
    if (zone === undefined) zone = match.cq;
    const value = [zone > 0 ? String(zone) : '', filePart].filter((p) => p !== '').join(' ');
    if (value) return { value, source: filePart ? `${cqSource} + ${fileSource}` : cqSource };
  }

  if (fileValue) return { value: fileValue, source: `${contest.name}${SEP}${fileSource}` };
  if (contest.fallback === 'none' || !match) return null;

  const zone = contest.fallback === 'cq' ? match.cq : match.itu;
  if (zone === null || !(zone > 0)) return null;
  const source =
    contest.fallback === 'cq' ? cqSource : `${contest.name}${SEP}BIGCTY (${pick('zona ITU', 'ITU zone')})`;
  return { value: String(zone), source };
}
