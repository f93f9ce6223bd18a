// The request board of the QSO entry form. The receive panes, the waterfall and the band map load a
// call or words of the exchange through it (each request raises its counter, so the same value
// asked twice acts twice); the macros read the call, name and report being worked and log the QSO
// through `actions.logIt`. Only the main window's form answers; in the other windows nobody does.

export interface EntryActions {
  /** Logs the QSO in the form when it is loggable and answers true; else answers false. */
  logIt(): boolean;
}

export class EntryBridge {
  requestedCall = $state('');
  token = $state(0);
  requestedExchWord = $state('');
  exchToken = $state(0);
  requestedExchRcvd = $state('');
  exchRcvdToken = $state(0);

  /** The call field's text, kept current by the form. */
  currentCall = $state('');
  /** The name field's text. */
  currentName = $state('');
  /** The RST-sent field's text, "599" until changed. */
  currentRstSent = $state('599');
  /** The form's actions while the form exists; null otherwise. */
  actions = $state.raw<EntryActions | null>(null);

  /** Asks the form to load a call. */
  setCall(call: string): void {
    this.requestedCall = String(call ?? '');
    this.token++;
  }
  /** Offers a clicked word to the form (locator, name or QTH). */
  addExchWord(word: string): void {
    this.requestedExchWord = String(word ?? '');
    this.exchToken++;
  }
  /** Puts a received exchange into the form. */
  setExchRcvd(text: string): void {
    this.requestedExchRcvd = String(text ?? '');
    this.exchRcvdToken++;
  }
}

export const entryBridge = new EntryBridge();
