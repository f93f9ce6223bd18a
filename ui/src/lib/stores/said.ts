// A text for the screen that a store or a flow keeps until it is shown: either the back end's own
// text (English as it came over the wire) or one of the page's own in both languages. It is put
// into the interface language when it is drawn, so a switch of language reaches texts already on
// screen too.

import { languageStore } from './language.svelte';
import { italianBackendText } from '../i18n/backendTexts';

export type Said = string | { readonly it: string; readonly en: string };

/** One of the page's own texts, in both languages. */
export const both = (it: string, en: string): Said => ({ it, en });

/** The text in the current language (reactive inside components); '' for none. */
export function say(text: Said | null | undefined): string {
  if (text === null || text === undefined) return '';
  const it = languageStore.lang === 'it';
  if (typeof text === 'string') return it ? italianBackendText(text) : text;
  return it ? text.it : text.en;
}
