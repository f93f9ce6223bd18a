// The carrier offsets that the radio reports for DIGL and DIGU. The command bridge hands every
// reported pair here; the frequency model reads them. A value that is not a finite number leaves
// the stored one unchanged, so a value once reported stays until another number arrives.

export interface RadioOffsets {
  digl: number | null;
  digu: number | null;
}

const offsets: RadioOffsets = { digl: null, digu: null };

export function reportRadioOffsets(digl?: unknown, digu?: unknown): void {
  if (typeof digl === 'number' && Number.isFinite(digl)) offsets.digl = Math.max(0, Math.round(digl));
  if (typeof digu === 'number' && Number.isFinite(digu)) offsets.digu = Math.max(0, Math.round(digu));
}

export function radioOffsets(): RadioOffsets {
  return { ...offsets };
}
