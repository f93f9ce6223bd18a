// A small client of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER, with ZUV_WEB_INSPECTOR
// set for the program): lists the program's pages and evaluates an expression in one of them. The
// native tests and the benchmark read the pages' state this way (document.hidden, the waterfall's
// counters). Node 20 needs --experimental-websocket for the global WebSocket.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The inspectable pages: [{ url, socket }], `socket` being the page's WebSocket address. */
export async function listPages(httpAddress) {
  const res = await fetch(`http://${httpAddress}/`).catch(() => null);
  if (!res?.ok) return [];
  // The server lists its targets as an HTML table: the page's address, then its socket's path.
  const html = await res.text();
  const pages = [];
  for (const m of html.matchAll(/class="targeturl">([^<]*)<[\s\S]*?'(\/socket\/\d+\/\d+\/WebPage)'/g)) {
    pages.push({ url: m[1].replaceAll('&amp;', '&'), socket: `ws://${httpAddress}${m[2]}` });
  }
  return pages;
}

/** One connection to a page's inspector; `evaluate` returns the value of an expression. */
export class PageInspector {
  #ws;
  #next = 1;
  #waiting = new Map();
  #target = null;
  #targetReady;

  static async open(socketUrl) {
    const p = new PageInspector(socketUrl);
    await p.#opened();
    return p;
  }

  constructor(socketUrl) {
    this.#ws = new WebSocket(socketUrl);
    let resolveTarget;
    this.#targetReady = new Promise((r) => (resolveTarget = r));
    this.#ws.addEventListener('message', (ev) => {
      const msg = JSON.parse(String(ev.data));
      // A page target: the page's own agents sit behind the Target domain.
      if (msg.method === 'Target.targetCreated' && msg.params?.targetInfo?.type === 'page') {
        this.#target = msg.params.targetInfo.targetId;
        resolveTarget();
      } else if (msg.method === 'Target.dispatchMessageFromTarget') {
        this.#settle(JSON.parse(msg.params.message));
      } else if (msg.id !== undefined) {
        this.#settle(msg);
      }
    });
  }

  #opened() {
    return new Promise((resolve, reject) => {
      this.#ws.addEventListener('open', resolve, { once: true });
      this.#ws.addEventListener('error', () => reject(new Error('inspector socket failed')), { once: true });
    });
  }

  #settle(msg) {
    const w = this.#waiting.get(msg.id);
    if (!w) return;
    this.#waiting.delete(msg.id);
    if (msg.error) w.reject(new Error(msg.error.message ?? JSON.stringify(msg.error)));
    else w.resolve(msg.result);
  }

  async #send(method, params = {}) {
    // Without a page target within a moment, the socket speaks to the page directly.
    await Promise.race([this.#targetReady, sleep(500)]);
    const id = this.#next++;
    const inner = JSON.stringify({ id, method, params });
    const done = new Promise((resolve, reject) => this.#waiting.set(id, { resolve, reject }));
    if (this.#target) {
      this.#ws.send(JSON.stringify({ id: this.#next++, method: 'Target.sendMessageToTarget', params: { targetId: this.#target, message: inner } }));
    } else {
      this.#ws.send(inner);
    }
    return done;
  }

  /** The value of an expression (a promise is awaited), as JSON would carry it. */
  async evaluate(expression) {
    // The protocol awaits promises separately: every expression becomes one.
    const p = await this.#send('Runtime.evaluate', { expression: `Promise.resolve(${expression})`, objectGroup: 'bench' });
    if (p.wasThrown) throw new Error(`page: ${p.result?.description}`);
    const r = await this.#send('Runtime.awaitPromise', { promiseObjectId: p.result.objectId, returnByValue: true });
    await this.#send('Runtime.releaseObjectGroup', { objectGroup: 'bench' });
    if (r.wasThrown) throw new Error(`page: ${r.result?.description ?? JSON.stringify(r.result?.value)}`);
    return r.result?.value;
  }

  close() {
    this.#ws.close();
  }
}
