// Checks of the skimmer segments as the "Skimmer" tab shows them.

/** A pair the tab marks: UP not above DOWN, or wider than its width (with 0.05 kHz to spare). */
export function segmentIsBad(pair: readonly [number, number], widthKhz: number): boolean {
  return !(pair[1] > pair[0]) || pair[1] - pair[0] > widthKhz + 0.05;
}
