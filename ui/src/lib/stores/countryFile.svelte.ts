// Stand-in for the country-file store until the call reference data's front end lands: no country
// file is loaded, so the continent filter of the cluster spots is skipped. The real store replaces
// this file and keeps these members.

export interface CountryMatch {
  cont: string;
  [more: string]: unknown;
}

export class CountryFileStore {
  /** Empty until a country file is loaded. */
  db = $state<unknown[]>([]);
  async load(): Promise<void> {}
  follow(): void {}
  lookup(_call: string): CountryMatch | null {
    return null;
  }
}

export const countryFileStore = new CountryFileStore();
