// The back end's own texts in Italian. The back end speaks English on the wire (its error texts are
// part of the commands' answers and stay as they are there); where the page shows one, it shows it
// in the interface language. Known texts are translated whole; a known beginning (a text followed
// by a name, an address or the cause) is translated and the rest kept; anything else is shown as
// it came.

/** Whole texts. */
const WHOLE: Record<string, string> = {
  'TCI connection lost during transmission': 'Connessione TCI persa durante la trasmissione',
  'TX already in progress': 'Trasmissione già in corso',
  'refusing to transmit empty text': 'Niente da trasmettere: il testo è vuoto',
  'TX still busy after 60 s': 'TX ancora occupato dopo 60 s',
  'no live transmission': 'Nessuna trasmissione dal vivo in corso',
  'the radio does not allow transmitting here (TX disabled in ExpertSDR for this band)':
    'la radio non permette di trasmettere qui (TX disattivato in ExpertSDR per questa banda)',
  'the radio keyed up but never asked ZUV-RTTY for TX audio — check that the TCI audio stream is enabled':
    "la radio è andata in trasmissione ma non ha mai chiesto a ZUV-RTTY l'audio TX — controlla che il flusso audio TCI sia attivo",
  'TX hard limit reached: transmission cut off after 600 s': 'Limite massimo di TX raggiunto: trasmissione interrotta dopo 600 s',
  'TCI not connected': 'TCI non connesso',
  'TCI server closed connection': 'Il server TCI ha chiuso la connessione',
  'TCI write failed': 'Scrittura TCI non riuscita',
  'connection refused': 'connessione rifiutata',
  'connection closed by the server': 'connessione chiusa dal server',
  'connection reset by the server': 'connessione interrotta dal server',
  'connection closed before the response': 'connessione chiusa prima della risposta',
  'connection closed before the end of the body': 'connessione chiusa prima della fine dei dati',
  'host not found': 'host non trovato',
  'installer not found': 'pacchetto di installazione non trovato',
  'no installer for this Linux version': 'nessun pacchetto per questa versione di Linux',
};

/** Beginnings, longest first where one begins another. */
const BEGINNINGS: [string, string][] = [
  ['TCI connect failed: ', 'Connessione TCI non riuscita: '],
  ['TCI read error: ', 'Errore di lettura TCI: '],
  ['update check failed: ', 'Controllo degli aggiornamenti non riuscito: '],
  ['update failed: ', 'Aggiornamento non riuscito: '],
  ['download failed: ', 'Download non riuscito: '],
  ['cannot update this copy: ', 'Impossibile aggiornare questa copia: '],
  ['connection timed out after ', 'Connessione scaduta dopo '],
  ['cannot resolve ', 'Impossibile risolvere '],
  ['cannot create ', 'Impossibile creare '],
  ['cannot write ', 'Impossibile scrivere '],
  ['no log ', 'Nessun log '],
];

/** The Italian of a back-end text; a text the table does not know, unchanged. */
export function italianBackendText(text: string): string {
  const whole = WHOLE[text];
  if (whole !== undefined) return whole;
  for (const [en, it] of BEGINNINGS) if (text.startsWith(en)) return it + italianBackendText(text.slice(en.length));
  return text;
}
