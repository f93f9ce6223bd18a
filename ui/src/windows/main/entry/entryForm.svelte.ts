// The QSO entry form's state and actions, apart from the page: the fields, what is derived from
// them and from the radio (frequency, band, dupe, worked count), logging a QSO, clearing, tuning
// to a typed frequency, the two-step deletion of the last QSO, the Super Check Partial completions,
// the call-history suggestions of the received exchange and the name, and the requests that arrive
// through the entry bridge. The view binds it to the inputs and hands
// it a way to move the focus.

import { bandOf, dialForRf, formatFreq, loggedFreq, audioToRf, parseFreq, tuningRange } from '../../../lib/freq/rigFrequencyModel';
import type { TciRigState } from '../../../lib/ipc/types';
import { withChanges, type Qso } from '../../../lib/log/records';
import {
  callFieldText,
  exchWordTarget,
  firstExchangeField,
  isFrequencyText,
  isLoggableCall,
  loggedNotice,
  normaliseCall,
  normaliseReceivedExchange,
  serialGoesBack,
  type EntryField,
} from '../../../lib/log/entryRules';
import { callFault, type CallFault } from '../../../lib/log/callShape';
import { sendsZone } from '../../../lib/callhistory/contestTable';
import type { LogStore } from '../../../lib/stores/log.svelte';
import type { SettingsStore } from '../../../lib/stores/settings.svelte';
import { pickText } from '../../../lib/stores/language.svelte';

export const COMPLETION_DELAY_MS = 80;
export const COMPLETION_MAX = 8;
export const SUGGESTION_DELAY_MS = 120;
export const NOTICE_MS = 3000;
export const DELETE_ARM_MS = 3000;

/** A proposed received exchange and where it came from. */
export interface ExchSuggestion {
  value: string;
  source: string;
}

/** The country of a call as the entry form shows it. */
export interface CountryInfo {
  name: string;
  cont: string;
  cq: number | string;
  itu: number | string;
}

export interface EntryFormDeps {
  log: Pick<LogStore, 'add' | 'remove' | 'qsos' | 'nextSerial' | 'isDupe' | 'qsosOf'>;
  settings: Pick<
    SettingsStore,
    | 'exch'
    | 'exchIsSerial'
    | 'exchText'
    | 'stepExch'
    | 'logFreqMode'
    | 'myCall'
    | 'udpEnabled'
    | 'udpHost'
    | 'udpPort'
    | 'showCol'
    | 'activeContest'
  >;
  tones: { readonly markHz: number; readonly txMarkHz: number; readonly split: boolean; setMark(hz: number): unknown };
  rig: () => TciRigState;
  splitUp: () => boolean;
  setFreq: (hz: number, center: boolean) => Promise<unknown>;
  scpSearch: (query: string, max: number) => Promise<unknown>;
  sendUdp: (qso: Qso) => void;
  stopAutoCq: () => void;
  country: (call: string) => CountryInfo | null;
  /** The active contest's proposal for the call's received exchange; null when there is none. */
  suggestExch: (call: string) => Promise<ExchSuggestion | null>;
  /** The operator's name from the names file; null when there is none. */
  suggestName: (call: string) => Promise<string | null>;
  now: () => number;
  newId: () => string;
}

export interface Notice {
  text: string;
  error: boolean;
}

export class EntryForm {
  call = $state('');
  rstSent = $state('599');
  rstRcvd = $state('599');
  exchRcvd = $state('');
  name = $state('');
  qth = $state('');
  grid = $state('');
  note = $state('');
  completions = $state.raw<string[]>([]);
  highlighted = $state(-1);
  notice = $state.raw<Notice | null>(null);
  pendingDelete = $state.raw<{ id: string; call: string } | null>(null);
  /** The last proposed received exchange; the field shows it as suggested while it still holds it. */
  exchSuggestion = $state.raw<ExchSuggestion | null>(null);
  /** The last proposed name, empty for none. */
  suggestedName = $state('');

  /** Moves the focus to a field; `select` selects its text. Given by the view. */
  focus: (field: EntryField, select?: boolean) => void = () => {};

  #deps: EntryFormDeps;
  #completionTimer: ReturnType<typeof setTimeout> | null = null;
  #completionGen = 0;
  #suggestionTimer: ReturnType<typeof setTimeout> | null = null;
  #suggestionGen = 0;
  #noticeTimer: ReturnType<typeof setTimeout> | null = null;
  #deleteTimer: ReturnType<typeof setTimeout> | null = null;
  #previousCall = '';

  constructor(deps: EntryFormDeps) {
    this.#deps = deps;
  }

  // ---- derived values ----

  get rig(): TciRigState {
    return this.#deps.rig();
  }
  shown(field: EntryField): boolean {
    return field === 'call' || this.#deps.settings.showCol(field);
  }
  get loggedFreq(): number {
    const rig = this.rig;
    return loggedFreq(rig.freq, this.#deps.tones.txMarkHz, rig.mode, this.#deps.settings.logFreqMode);
  }
  get markToneRf(): number {
    const rig = this.rig;
    return rig.freq ? Math.round(audioToRf(rig.freq, this.#deps.tones.txMarkHz, rig.mode)) : 0;
  }
  get band(): string {
    return bandOf(this.loggedFreq);
  }
  get isFreq(): boolean {
    return isFrequencyText(this.call);
  }
  get typedFreq(): number | null {
    return this.isFreq ? parseFreq(this.call) : null;
  }
  get split(): boolean {
    return this.#deps.tones.split;
  }
  get splitUp(): boolean {
    return this.#deps.splitUp();
  }
  /** The receive frequency: only in split or SPLIT UP, in the logged-frequency convention. */
  get rxFreq(): number {
    const rig = this.rig;
    if (!rig.freq || !(this.split || this.splitUp)) return 0;
    const r = audioToRf(rig.freq, this.#deps.tones.markHz, rig.mode);
    const hz = this.#deps.settings.logFreqMode === 'dial' ? dialForRf(r, this.#deps.tones.txMarkHz, rig.mode) : r;
    return Math.round(hz);
  }
  /** The call as it would be logged and published (empty while a frequency is typed). */
  get publishedCall(): string {
    return this.isFreq ? '' : normaliseCall(this.call);
  }
  get loggable(): boolean {
    return !this.isFreq && isLoggableCall(normaliseCall(this.call));
  }
  get dupe(): boolean {
    return !this.isFreq && this.call.length >= 3 && this.#deps.log.isDupe(normaliseCall(this.call), this.band);
  }
  get workedCount(): number {
    return !this.isFreq && this.call.length >= 3 ? this.#deps.log.qsosOf(normaliseCall(this.call)).length : 0;
  }
  /** Whether the Exch rx field still holds the proposal (shown as suggested). */
  get exchSuggested(): boolean {
    const s = this.exchSuggestion;
    return s !== null && s.value !== '' && this.exchRcvd === s.value;
  }
  get country(): CountryInfo | null {
    return !this.isFreq && this.call.length >= 2 ? this.#deps.country(normaliseCall(this.call)) : null;
  }

  // ---- the call field ----

  #takeCall(text: string): void {
    this.call = text;
    const trimmed = text.trim();
    if (trimmed !== this.#previousCall && trimmed !== '' && !isFrequencyText(trimmed)) this.#deps.stopAutoCq();
    this.#previousCall = trimmed;
  }

  /** Typed text: a frequency being typed closes the completions, a call starts their search. */
  typeCall(text: string): string {
    const v = callFieldText(text);
    this.#takeCall(v);
    if (/^[\d.]*$/.test(v)) this.closeCompletions();
    else this.#searchCompletions(v);
    return v;
  }

  /** Empties the completion list (and forgets a search still on its way). */
  closeCompletions(): void {
    if (this.#completionTimer) clearTimeout(this.#completionTimer);
    this.#completionTimer = null;
    this.#completionGen++;
    this.completions = [];
    this.highlighted = -1;
  }

  #searchCompletions(value: string): void {
    if (this.#completionTimer) clearTimeout(this.#completionTimer);
    const gen = ++this.#completionGen;
    this.#completionTimer = setTimeout(() => {
      this.#completionTimer = null;
      if (value.length < 2) {
        this.completions = [];
        this.highlighted = -1;
        return;
      }
      this.#deps.scpSearch(value, COMPLETION_MAX).then(
        (list) => {
          // An older search that answers after a newer one was started is dropped.
          if (gen !== this.#completionGen || !Array.isArray(list)) return;
          this.completions = list.filter((c): c is string => typeof c === 'string').slice(0, COMPLETION_MAX);
          this.highlighted = -1;
        },
        (why) => console.error('scp_search failed', why),
      );
    }, COMPLETION_DELAY_MS);
  }

  /** Arrow keys in the completion list. */
  moveHighlight(down: boolean): void {
    const n = this.completions.length;
    if (n === 0) return;
    if (down) this.highlighted = this.highlighted < 0 || this.highlighted >= n - 1 ? 0 : this.highlighted + 1;
    else this.highlighted = this.highlighted <= 0 ? n - 1 : this.highlighted - 1;
  }

  pickCompletion(i: number): void {
    const c = this.completions[i];
    if (c === undefined) return;
    this.#takeCall(normaliseCall(c));
    this.closeCompletions();
    this.fillFromLog();
    this.#focusFirstExchange();
  }

  #focusFirstExchange(): void {
    const f = firstExchangeField((x) => this.shown(x));
    if (f) this.focus(f, true);
  }

  /** Name, QTH and Loc from the call's latest QSO, into the fields that are empty. */
  fillFromLog(): void {
    const list = this.#deps.log.qsosOf(normaliseCall(this.call));
    const last = list[list.length - 1];
    if (!last) return;
    if (this.name.trim() === '' && last.name) this.name = last.name;
    if (this.qth.trim() === '' && last.qth) this.qth = last.qth;
    if (this.grid.trim() === '' && last.grid) this.grid = last.grid;
  }

  /** Space in the call field. */
  spaceInCall(): void {
    if (this.call.length >= 3) this.fillFromLog();
    this.#focusFirstExchange();
  }

  // ---- call-history suggestions ----

  /**
   * Asks again, 120 ms from now, for the received exchange and the name of the call in the field
   * (the view calls it on every change of the call and of what the suggestions depend on). An
   * answer that arrives after a newer request was made is dropped.
   */
  scheduleSuggestions(): void {
    if (this.#suggestionTimer) clearTimeout(this.#suggestionTimer);
    const gen = ++this.#suggestionGen;
    this.#suggestionTimer = setTimeout(() => {
      this.#suggestionTimer = null;
      void this.#suggest(gen);
    }, SUGGESTION_DELAY_MS);
  }

  async #suggest(gen: number): Promise<void> {
    const call = this.isFreq ? '' : normaliseCall(this.call);
    const long = call.length >= 3;
    const last = long ? this.#deps.log.qsosOf(call).at(-1) : undefined;
    const asked = <T>(wanted: boolean, ask: () => Promise<T | null>): Promise<T | null> =>
      wanted ? ask().catch(() => null) : Promise.resolve(null);
    const [exch, name] = await Promise.all([
      asked(this.shown('exchRcvd') && long, () => this.#deps.suggestExch(call)),
      asked(this.shown('name') && long && !last?.name, () => this.#deps.suggestName(call)),
    ]);
    if (gen !== this.#suggestionGen) return;
    // A value the operator typed is never replaced: only an empty field, or one that still holds
    // the previous proposal, takes the new one.
    const previous = this.exchSuggestion?.value ?? '';
    if (this.exchRcvd === '' || this.exchRcvd === previous) {
      this.exchRcvd = exch?.value ?? '';
      this.exchSuggestion = exch;
    }
    const newName = name ?? '';
    if (this.name === '' || (this.suggestedName !== '' && this.name === this.suggestedName)) {
      this.name = newName;
      this.suggestedName = newName;
    }
  }

  // ---- requests through the bridge ----

  setCall(requested: string): void {
    const m = normaliseCall(requested);
    if (m === '') return;
    if (m !== normaliseCall(this.call)) {
      this.name = '';
      this.qth = '';
      this.grid = '';
      this.note = '';
    }
    this.#takeCall(m);
    this.closeCompletions();
    this.fillFromLog();
    this.#focusFirstExchange();
  }

  setExchRcvd(requested: string): void {
    const m = normaliseReceivedExchange(requested, !sendsZone(this.#deps.settings.activeContest));
    if (m === '') return;
    this.exchRcvd = m;
    if (this.shown('exchRcvd')) this.focus('exchRcvd', false);
  }

  addExchWord(requested: string): void {
    const t = exchWordTarget(requested, { name: this.name, qth: this.qth }, (f) => this.shown(f));
    if (!t) return;
    this[t.field] = t.value;
    if (t.focus) this.focus(t.focus, false);
  }

  // ---- logging, clearing, tuning ----

  #showNotice(text: string, error = false): void {
    this.notice = { text, error };
    if (this.#noticeTimer) clearTimeout(this.#noticeTimer);
    this.#noticeTimer = setTimeout(() => {
      this.#noticeTimer = null;
      this.notice = null;
    }, NOTICE_MS);
  }

  buildQso(): Qso {
    const freqHz = this.loggedFreq;
    const upper = (t: string) => t.trim().toUpperCase();
    const present = (t: string) => (t === '' ? undefined : t);
    const s = this.#deps.settings;
    const required: Qso = {
      id: this.#deps.newId(),
      ts: Math.round(this.#deps.now()),
      call: normaliseCall(this.call),
      freqHz,
      band: bandOf(freqHz),
      mode: 'RTTY',
      rstSent: this.rstSent.trim() || '599',
      rstRcvd: this.rstRcvd.trim() || '599',
      exchSent: s.exchText,
      exchRcvd: upper(this.exchRcvd),
      serialSent: this.#deps.log.nextSerial,
    };
    return withChanges(required, {
      note: present(this.note.trim()),
      name: present(upper(this.name)),
      qth: present(upper(this.qth)),
      operator: present(s.myCall),
      freqRxHz: this.rxFreq || undefined,
      grid: present(this.grid.toUpperCase().replace(/\s+/g, '')),
    });
  }

  /**
   * Logs the QSO in the form. While no log is open the add is refused: the form says so, keeps
   * its fields and leaves the exchange serial alone.
   */
  logQso(): boolean {
    if (!this.loggable) return false;
    const qso = this.buildQso();
    if (!this.#deps.log.add(qso)) {
      this.#showNotice(pickText('Nessun log aperto: QSO non registrato', 'No log is open: the QSO was not logged'), true);
      return false;
    }
    this.#deps.settings.stepExch(1);
    this.#deps.sendUdp(qso);
    const s = this.#deps.settings;
    this.#showNotice(
      loggedNotice(qso.call, formatFreq(qso.freqHz), s.logFreqMode, { enabled: s.udpEnabled, host: s.udpHost, port: s.udpPort }, pickText),
    );
    this.clearEntry();
    return true;
  }

  /** The macros' LOGIT. */
  logIt = (): boolean => (this.loggable ? this.logQso() : this.#sayWhyNotLogged());

  /**
   * Says in the form why a text that is no frequency cannot be logged as a call (a frequency or a
   * report typed after the call); a call still being typed (under 3 characters) gets no word.
   */
  #sayWhyNotLogged(): false {
    if (this.isFreq) return false;
    const call = normaliseCall(this.call);
    const fault = callFault(call);
    if (fault && fault !== 'short') this.#showNotice(notACallText(call, fault), true);
    return false;
  }

  clearEntry(): void {
    this.#takeCall('');
    this.name = '';
    this.qth = '';
    this.grid = '';
    this.note = '';
    this.exchRcvd = '';
    this.rstSent = '599';
    this.rstRcvd = '599';
    this.closeCompletions();
    this.focus('call', false);
  }

  /** Enter with a frequency in the call field: the radio goes there, the receive mark back to the transmit mark. */
  async tune(): Promise<void> {
    const f = this.typedFreq;
    const stays = pickText("la radio resta dov'è", 'the radio stays where it is');
    if (f === null) {
      const t = this.call.trim();
      this.#showNotice(pickText(`${t} non è né un nominativo né una frequenza: ${stays}`, `${t} is neither a call nor a frequency: ${stays}`), true);
      return;
    }
    const rig = this.rig;
    const tx = this.#deps.tones.txMarkHz;
    const hz = this.#deps.settings.logFreqMode === 'dial' ? f : dialForRf(f, tx, rig.mode);
    const range = tuningRange(rig.vfo_limits);
    if (range && (hz < range[0] || hz > range[1])) {
      const [at, lo, hi] = [hz, ...range].map(formatFreq);
      this.#showNotice(
        pickText(`${at} è fuori dalla gamma della radio (${lo} – ${hi}): ${stays}`, `${at} is outside the radio's range (${lo} – ${hi}): ${stays}`),
        true,
      );
      return;
    }
    try {
      await this.#deps.setFreq(hz, true);
    } catch (why) {
      console.error('set_freq failed', why);
      return;
    }
    await this.#deps.tones.setMark(tx);
    this.clearEntry();
  }

  /** Enter in a field of the form. */
  enter(): void {
    if (this.isFreq) void this.tune();
    else this.logIt();
  }

  // ---- deleting the last QSO ----

  deleteLastQso(): void {
    const qsos = this.#deps.log.qsos;
    const last = qsos[qsos.length - 1];
    if (this.#deleteTimer) clearTimeout(this.#deleteTimer);
    this.#deleteTimer = null;
    if (!last) {
      this.pendingDelete = null;
      return;
    }
    if (this.pendingDelete && this.pendingDelete.id === last.id) {
      this.pendingDelete = null;
      const s = this.#deps.settings;
      const back = serialGoesBack(s.exchIsSerial, s.exch, last.exchSent);
      if (this.#deps.log.remove(last.id) && back) s.stepExch(-1);
      return;
    }
    this.pendingDelete = { id: last.id, call: last.call };
    this.#deleteTimer = setTimeout(() => {
      this.#deleteTimer = null;
      this.pendingDelete = null;
    }, DELETE_ARM_MS);
  }

  /** Stops the timers when the form goes. */
  dispose(): void {
    this.closeCompletions();
    this.#suggestionGen++;
    for (const t of [this.#noticeTimer, this.#deleteTimer, this.#suggestionTimer]) if (t) clearTimeout(t);
  }
}

const FAULT_TEXT: Record<Exclude<CallFault, 'short'>, [string, string]> = {
  letter: ['nessuna lettera', 'no letter'],
  slash: ['una "/" senza niente da un lato', 'a "/" with nothing on one side'],
  digits: ['più di quattro cifre di fila', 'more than four digits in a row'],
  tail: ['cifre dopo il suffisso', 'digits after the suffix'],
};

function notACallText(call: string, fault: Exclude<CallFault, 'short'>): string {
  const [it, en] = FAULT_TEXT[fault];
  return pickText(`${call} non può essere un nominativo (${it}): non registrato`, `${call} cannot be a call (${en}): not logged`);
}
