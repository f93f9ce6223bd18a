// The cluster port as typed: rounded first, then it must be a TCP port.

/** The port 1 to 65535, or null when the value is not one (65535.6 rounds to 65536: refused). */
export function clusterPortOf(value: unknown): number | null {
  if (typeof value === 'string' && value.trim() === '') return null;
  const n = Math.round(Number(value));
  return Number.isInteger(n) && n >= 1 && n <= 65535 ? n : null;
}
