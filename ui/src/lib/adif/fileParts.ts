// A file too long for one message goes to the program in parts (a log of 250 000 QSOs makes some
// 70 MB of ADIF, more than one message may carry and more than the page should hold at once): the
// first part with `more`, the next ones `continued` and `more`, the last one `continued` alone. A
// file of one part goes as a whole file, without either.

/** How a part stands in its file. */
export interface PartFlags {
  continued?: true;
  more?: true;
}

/** Characters of ADIF per part (at most three UTF-8 bytes each, so a part stays far below a message). */
export const PART_CHARS = 1 << 19;

/**
 * Sends the parts in order, each after the one before is answered; a part goes once the next one
 * is made, so that the last one is known as the last, and the next part is made while the program
 * writes the one before. Answers the last part's reply; a failing part rejects, and nothing more
 * is sent.
 */
export async function writeInParts<T>(parts: AsyncIterable<string>, write: (content: string, flags: PartFlags) => Promise<T>): Promise<T> {
  let held: string | null = null;
  let continued = false;
  let writing: Promise<unknown> = Promise.resolve();
  for await (const part of parts) {
    if (held !== null) {
      await writing;
      const sent = write(held, continued ? { continued: true, more: true } : { more: true });
      sent.catch(() => {}); // its failure is taken where it is awaited, once the next part is made
      writing = sent;
      continued = true;
    }
    held = part;
  }
  await writing;
  return write(held ?? '', continued ? { continued: true } : {});
}
