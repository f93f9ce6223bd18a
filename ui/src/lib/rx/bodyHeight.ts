// The height of the receive panel's body (both panes), kept in local storage.

export const RX_BODY_KEY = 'zuv-rtty.rxBodyHeight';
export const RX_BODY_DEFAULT = 210;
export const RX_BODY_MIN = 190;
export const RX_BODY_MAX = 900;

export function rxBodyHeightOf(text: string | null): number {
  const v = text === null || text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(v) && v >= RX_BODY_MIN && v <= RX_BODY_MAX ? v : RX_BODY_DEFAULT;
}

export function readRxBodyHeight(): number {
  try {
    return rxBodyHeightOf(typeof localStorage === 'undefined' ? null : localStorage.getItem(RX_BODY_KEY));
  } catch {
    return RX_BODY_DEFAULT;
  }
}

export function writeRxBodyHeight(height: number): void {
  try {
    localStorage.setItem(RX_BODY_KEY, String(height));
  } catch {
    // Kept for this window's life only.
  }
}
