// The addresses the reference downloads go to (the program's defaults, or the operator's
// sites.json), asked once per window for the texts that name them.

import { referenceSites } from '../ipc/bridge';
import type { ReferenceSites } from '../ipc/types';

export class ReferenceSitesStore {
  /** Null until the back end has answered. */
  sites = $state<ReferenceSites | null>(null);
  #asked = false;

  ask(): void {
    if (this.#asked) return;
    this.#asked = true;
    referenceSites().then(
      (s) => (this.sites = s),
      (why) => {
        this.#asked = false;
        console.error('reference_sites', why);
      },
    );
  }
}

/** The host of an address ("https://www.example.org/x/" → "www.example.org"), or the text itself. */
export function siteName(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}

export const referenceSitesStore = new ReferenceSitesStore();
