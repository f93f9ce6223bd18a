// The cluster client's status texts in the interface language (the back end writes them in English).

type Pick = (it: string, en: string) => string;

const RETRY_IT = ' — nuovo tentativo tra 30 s';

function italian(text: string): string {
  if (text === 'Cluster off') return 'Cluster spento';
  if (text.startsWith('Cluster closed the connection')) return `Il cluster ha chiuso la connessione${RETRY_IT}`;
  let m = /^Cluster error: ([\s\S]*) — trying again in 30 s$/.exec(text);
  if (m) return `Errore cluster: ${m[1]}${RETRY_IT}`;
  m = /^([\s\S]*) not answering — trying again in 30 s$/.exec(text);
  if (m) return `${m[1]} non risponde${RETRY_IT}`;
  m = /^Connecting to ([\s\S]*)…$/.exec(text);
  if (m) return `Connessione a ${m[1]}…`;
  m = /^Connected to ([\s\S]*)$/.exec(text);
  if (m) return `Connesso a ${m[1]}`;
  return text;
}

/** The status text as the interface language shows it; English texts pass unchanged. */
export function clusterStatusTextIn(text: string, pick: Pick): string {
  const t = String(text ?? '');
  return pick(italian(t), t);
}

