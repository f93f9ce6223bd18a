// The label of the line that shows what went out of the last text sent.
import { pickText } from '../../../lib/stores/language.svelte';

/** "sent:", or, for a text aborted or failed on the way, the same saying that only this much went out. */
export function sentLabel(cut: boolean): string {
  return cut ? pickText('inviato (interrotto):', 'sent (cut short):') : pickText('inviato:', 'sent:');
}
