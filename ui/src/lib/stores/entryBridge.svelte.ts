// Stand-in for the requests of other views to the QSO entry form until the contest log's front end
// lands: the call is remembered here, so the live status and the band-map picks already carry it.
// The receive panes also hand it exchanges (received exchange, exchange words) and the macros ask
// it to log (`actions`, null while no entry form exists). The real entry bridge replaces this file
// and keeps these members.

export interface EntryActions {
  /** Logs the QSO held in the form as its own log button does; false when there is nothing to log. */
  logIt(): boolean;
}

export class EntryBridge {
  currentCall = $state('');
  currentName = $state('');
  currentRstSent = $state('599');
  actions = $state<EntryActions | null>(null);
  setCall(call: string): void {
    this.currentCall = String(call ?? '').toUpperCase();
  }
  /** The received exchange, into its field. */
  setExchRcvd(_text: string): void {}
  /** A word the entry takes as a locator, a name or a QTH word by its own rules. */
  addExchWord(_word: string): void {}
}

export const entryBridge = new EntryBridge();
