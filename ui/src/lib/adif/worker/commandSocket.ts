// A connection of its own to the program's bridge, for work off the page's thread: commands are
// sent and their replies read (and JSON decoded) where this runs. No events.

const LOST = 'connection to the program lost';

export class CommandSocket {
  #ws: WebSocket;
  #next = 1;
  #pending = new Map<number, { resolve: (v: unknown) => void; reject: (why: string) => void }>();

  private constructor(ws: WebSocket) {
    this.#ws = ws;
    ws.onmessage = (m) => {
      if (typeof m.data !== 'string') return;
      let msg: { op?: unknown; id?: unknown; ok?: unknown; err?: unknown };
      try {
        msg = JSON.parse(m.data);
      } catch {
        return;
      }
      if (msg?.op !== 'reply' || typeof msg.id !== 'number') return;
      const p = this.#pending.get(msg.id);
      if (!p) return;
      this.#pending.delete(msg.id);
      if ('err' in msg) p.reject(String(msg.err));
      else p.resolve(msg.ok === undefined ? null : msg.ok);
    };
    ws.onclose = () => {
      for (const p of this.#pending.values()) p.reject(LOST);
      this.#pending.clear();
    };
  }

  static open(address: string): Promise<CommandSocket> {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(address);
      ws.onopen = () => resolve(new CommandSocket(ws));
      ws.onerror = () => reject(LOST);
    });
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      try {
        this.#ws.send(JSON.stringify({ op: 'invoke', id, cmd, args }));
      } catch {
        this.#pending.delete(id);
        reject(LOST);
      }
    });
  }

  close(): void {
    this.#ws.close();
  }
}
