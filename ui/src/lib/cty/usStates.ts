// CQ zone of a United States state by its two-letter abbreviation (the zone a CQ WW exchange
// carries with the state).

const ZONES: Record<string, number> = {};
for (const [zone, states] of [
  [3, 'CA AZ ID NV OR UT WA'],
  [4, 'MT WY CO IA KS MN MO NE ND SD AR LA MS NM OK TX IL IN WI MI OH AL KY TN'],
  [5, 'CT ME MA NH RI VT NJ NY DE MD PA DC FL GA NC SC VA WV'],
] as const) {
  for (const state of states.split(' ')) ZONES[state] = zone;
}

/** The CQ zone of a state abbreviation (trimmed, any case), or undefined for any other text. */
export function us_state_cq_zone(state: string): number | undefined {
  const key = String(state ?? '').trim().toUpperCase();
  return Object.hasOwn(ZONES, key) ? ZONES[key] : undefined;
}

/** The abbreviations the table knows. */
export const US_STATES_WITH_ZONE: readonly string[] = Object.keys(ZONES);
