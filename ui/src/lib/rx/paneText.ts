// The text of a receive pane: received and transmitted segments, kept to the history length and to
// 2,000,000 characters. For drawing, the text is held in pieces that end at a line feed (or, on a
// very long line, after a character that cannot be part of a call), so that new text only redraws
// the newest piece; the pane shows the pieces of each line as a block of its own, so that the web
// view lays out only the newest line again and not the whole history.

export const TEXT_CAP = 2_000_000;
const PIECE_SOFT_MAX = 256;

export interface Piece {
  id: number;
  /** Segment number: consecutive text of one kind. */
  seg: number;
  tx: boolean;
  s: string;
}

/** How the character cap trims: cut into the oldest text, or drop whole segments. */
export type CapMode = 'cut' | 'drop';

/**
 * Line breaks as a pane shows them. The decoders read both the carriage return and the line feed of
 * a station's "CR LF" as a line feed, and transmitted text may carry a carriage return of its own:
 * CR LF and a lone CR become one line feed, and a line feed that would leave an empty line (at the
 * top of the pane or right after another one, also across texts) is dropped.
 */
function paneLineBreaks(text: string, before: string): string {
  let s = text.replace(/\r\n?/g, '\n').replace(/\n{2,}/g, '\n');
  if (s.startsWith('\n') && (before === '' || before.endsWith('\n'))) s = s.slice(1);
  return s;
}

const isClosed = (p: Piece) =>
  p.s.endsWith('\n') || (p.s.length >= PIECE_SOFT_MAX && !/[A-Za-z0-9/]$/.test(p.s));

export class PaneText {
  pieces: readonly Piece[] = [];
  #nextId = 1;
  #nextSeg = 1;
  #lineFeeds = 0;
  #chars = 0;
  #mode: CapMode;
  #cap: number;

  constructor(mode: CapMode, cap = TEXT_CAP) {
    this.#mode = mode;
    this.#cap = cap;
  }

  get lineFeeds(): number {
    return this.#lineFeeds;
  }
  get chars(): number {
    return this.#chars;
  }
  /** The whole text (for tests and copying). */
  get text(): string {
    return this.pieces.map((p) => p.s).join('');
  }

  clear(): void {
    this.pieces = [];
    this.#lineFeeds = 0;
    this.#chars = 0;
  }

  /** Appends text of one kind, then trims to `historyLines` line feeds and to the character cap. */
  append(text: string, tx: boolean, historyLines: number): void {
    text = paneLineBreaks(text, this.pieces[this.pieces.length - 1]?.s ?? '');
    if (!text) return;
    const list = this.pieces.slice();
    for (const part of text.split(/(?<=\n)/)) {
      let rest = part;
      while (rest) {
        const last = list[list.length - 1];
        const open = last && last.tx === tx && !isClosed(last);
        const seg = last && last.tx === tx ? last.seg : this.#nextSeg++;
        // A long line breaks after a character that no call can contain.
        let take = rest;
        const base = open ? last.s : '';
        if (!take.endsWith('\n') && base.length + take.length > PIECE_SOFT_MAX) {
          const room = Math.max(0, PIECE_SOFT_MAX - base.length);
          const cut = rest.slice(room).search(/[^A-Za-z0-9/]/);
          if (cut >= 0) take = rest.slice(0, room + cut + 1);
        }
        if (open) list[list.length - 1] = { ...last, s: last.s + take };
        else list.push({ id: this.#nextId++, seg, tx, s: take });
        rest = rest.slice(take.length);
      }
    }
    this.#chars += text.length;
    for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) this.#lineFeeds++;
    this.pieces = this.#trim(list, historyLines);
  }

  #trim(list: Piece[], historyLines: number): Piece[] {
    let from = 0;
    // Whole lines from the front, while there are more line feeds than the history keeps.
    while (this.#lineFeeds > historyLines && from < list.length) {
      const p = list[from++];
      this.#chars -= p.s.length;
      if (p.s.endsWith('\n')) this.#lineFeeds--;
    }
    while (this.#chars > this.#cap && from < list.length) {
      const p = list[from];
      const over = this.#chars - this.#cap;
      if (this.#mode === 'cut' && p.s.length > over) {
        list[from] = { ...p, s: p.s.slice(over) };
        this.#chars -= over;
        break;
      }
      const seg = p.seg;
      do {
        const q = list[from++];
        this.#chars -= q.s.length;
        if (q.s.endsWith('\n')) this.#lineFeeds--;
      } while (this.#mode === 'drop' && from < list.length && list[from].seg === seg);
    }
    return from ? list.slice(from) : list;
  }
}

/** The pieces of one line of a pane: up to and including the piece that ends with a line feed. */
export interface PaneLine {
  /** The id of its first piece. */
  id: number;
  pieces: readonly Piece[];
  /** Whether it ends with a line feed (text that comes later starts a new line). */
  closed: boolean;
}

/**
 * The pieces grouped into lines. A line whose pieces are the very ones of a line in `before` is that
 * same object, so that a view keyed by line id touches only the lines that changed.
 */
export function paneLines(pieces: readonly Piece[], before: readonly PaneLine[] = []): PaneLine[] {
  const old = new Map(before.map((l) => [l.id, l]));
  const out: PaneLine[] = [];
  let from = 0;
  for (let i = 0; i < pieces.length; i++) {
    const closed = pieces[i].s.endsWith('\n');
    if (!closed && i < pieces.length - 1) continue;
    const prev = old.get(pieces[from].id);
    const same = prev && prev.closed === closed && prev.pieces.length === i + 1 - from && prev.pieces.every((p, k) => p === pieces[from + k]);
    out.push(same ? prev : { id: pieces[from].id, pieces: pieces.slice(from, i + 1), closed });
    from = i + 1;
  }
  return out;
}
