// The cluster window's command history: every command sent, the latest last, without repeats;
// arrow up walks back, arrow down forward and past the end to an empty line.

export class CommandHistory {
  entries: string[] = [];
  /** entries.length means "past the end". */
  pos = 0;

  /** Records a sent command: moved to the end when it was there already. */
  push(text: string): void {
    this.entries = this.entries.filter((e) => e !== text);
    this.entries.push(text);
    this.pos = this.entries.length;
  }

  /** The entry one back, or null when the history is empty. */
  up(): string | null {
    if (this.entries.length === 0) return null;
    this.pos = Math.max(0, this.pos - 1);
    return this.entries[this.pos];
  }

  /** The entry one forward, or "" past the last. */
  down(): string {
    this.pos = Math.min(this.entries.length, this.pos + 1);
    return this.pos < this.entries.length ? this.entries[this.pos] : '';
  }
}
