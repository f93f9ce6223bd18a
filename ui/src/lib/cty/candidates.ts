// The release dates the country-file download probes when no listing page names an archive.

const DAY_MS = 86_400_000;
export const CTY_CANDIDATE_DAYS = 400;

function yyyymmdd(d: Date): string {
  const y = String(d.getUTCFullYear()).padStart(4, '0');
  const m = String(d.getUTCMonth() + 1).padStart(2, '0');
  const day = String(d.getUTCDate()).padStart(2, '0');
  return `${y}${m}${day}`;
}

/** Today's UTC date as YYYYMMDD, then each earlier UTC day, newest first: 400 texts. */
export function ctyCandidates(now: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < CTY_CANDIDATE_DAYS; i++) out.push(yyyymmdd(new Date(now - i * DAY_MS)));
  return out;
}

export const utcYear = (now: number) => new Date(now).getUTCFullYear();
