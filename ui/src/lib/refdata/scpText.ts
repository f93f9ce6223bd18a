// Texts of the SCP row: where the list in use came from, and what a failed load or download means
// for it.

export interface ScpFailure {
  /** "auto": the download from the web; "load": a chosen file. */
  kind: 'auto' | 'load';
  /** The back end's text. */
  cause: string;
  /** The source of the list that stayed in use ("starter", "file:{path}"). */
  source: string;
}

type Pick = (it: string, en: string) => string;

/** The list's source as shown: the path of a file; the built-in list by its name in the language. */
export function scpSourceShown(source: string, pick: Pick = (_, en) => en): string {
  if (source.startsWith('file:')) return source.slice(5);
  return source === 'starter' ? pick('elenco iniziale', 'starter') : source;
}

export function scpFailureText(f: ScpFailure, pick: Pick): string {
  if (f.kind === 'load') return f.cause;
  if (f.source.startsWith('file:')) {
    const path = scpSourceShown(f.source);
    return pick(`Download automatico non riuscito (resta in uso ${path}): `, `Auto-download failed (still using ${path}): `) + f.cause;
  }
  return pick("Download automatico non riuscito (uso l'elenco iniziale): ", 'Auto-download failed (using starter list): ') + f.cause;
}
