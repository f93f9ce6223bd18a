// Stand-in for the requests of other views to the QSO entry form until the contest log's front end
// lands: the call is remembered here, so the live status and the band-map picks already carry it.
// The real entry bridge replaces this file and keeps these members.

export class EntryBridge {
  currentCall = $state('');
  currentName = $state('');
  currentRstSent = $state('599');
  setCall(call: string): void {
    this.currentCall = String(call ?? '').toUpperCase();
  }
}

export const entryBridge = new EntryBridge();
