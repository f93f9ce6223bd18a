import { describe, expect, it } from 'vitest';
import { italianBackendText } from './backendTexts';
import { both, say } from '../stores/said';
import { languageStore } from '../stores/language.svelte';

describe('the back end’s texts where the page shows them', () => {
  it.each([
    ['a whole text', 'TCI connection lost during transmission', 'Connessione TCI persa durante la trasmissione'],
    ['a known beginning, the rest kept', 'no log log-1792220000000', 'Nessun log log-1792220000000'],
    ['a beginning whose rest is known too', 'TCI connect failed: connection refused', 'Connessione TCI non riuscita: connessione rifiutata'],
    ['an address after the beginning', 'cannot resolve radio.local', 'Impossibile risolvere radio.local'],
    ['an unknown text, as it came', 'write /logs/x.json: disk full', 'write /logs/x.json: disk full'],
    ['a text that only contains a known one', 'set_freq: TCI not connected', 'set_freq: TCI not connected'],
  ])('%s', (_, en, it) => expect(italianBackendText(en)).toBe(it));

  it('a text already on screen follows a switch of language', () => {
    const status = both('Nuovo log "Sabato"', 'New log "Sabato"');
    try {
      languageStore.set('en');
      expect([say(status), say('TX already in progress')]).toEqual(['New log "Sabato"', 'TX already in progress']);
      languageStore.set('it');
      expect([say(status), say('TX already in progress')]).toEqual(['Nuovo log "Sabato"', 'Trasmissione già in corso']);
      expect(say(null)).toBe('');
    } finally {
      languageStore.set('en');
    }
  });
});
