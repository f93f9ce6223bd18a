// The height of the receive panel's body (both panes), kept in local storage.

import { readKey, writeKey } from '../storage/localKeys';

export const RX_BODY_KEY = 'zuv-rtty.rxBodyHeight';
export const RX_BODY_DEFAULT = 210;
export const RX_BODY_MIN = 190;
export const RX_BODY_MAX = 900;

export function rxBodyHeightOf(text: string | null): number {
  const v = text === null || text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(v) && v >= RX_BODY_MIN && v <= RX_BODY_MAX ? v : RX_BODY_DEFAULT;
}

export const readRxBodyHeight = () => rxBodyHeightOf(readKey(RX_BODY_KEY));
export const writeRxBodyHeight = (height: number) => writeKey(RX_BODY_KEY, String(height));
