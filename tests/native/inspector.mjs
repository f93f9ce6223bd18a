// A small client of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER, with ZUV_WEB_INSPECTOR
// set for the program): lists the program's pages and evaluates an expression in one of them. The
// native tests and the benchmark read the pages' state this way (document.hidden, the waterfall's
// counters). Node 20 needs --experimental-websocket for the global WebSocket.

/** How long the inspector may take to offer the page's target (WebKit attaches it after the socket opens). */
const TARGET_TIMEOUT_MS = 30_000;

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

  /** A connection to the page's inspector, once the page's target is there to talk to. */
  static async open(socketUrl, { timeout = TARGET_TIMEOUT_MS } = {}) {
    const p = new PageInspector(socketUrl);
    await p.#opened();
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the inspector offered no page target within ${timeout} ms`)), timeout);
    });
    try {
      await Promise.race([p.#targetReady, late]);
    } catch (e) {
      p.close();
      throw e;
    } finally {
      clearTimeout(timer);
    }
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
    // A socket that closes answers nothing more: whoever waits hears so instead of waiting forever.
    this.#ws.addEventListener('close', () => {
      for (const w of this.#waiting.values()) w.reject(new Error('the inspector socket closed'));
      this.#waiting.clear();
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

  // The page's agents (Runtime and the rest) sit behind its target: asked before the target
  // exists, the socket itself answers "'Runtime' domain was not found".
  #send(method, params = {}) {
    const id = this.#next++;
    const outer = this.#next++;
    const inner = JSON.stringify({ id, method, params });
    const done = new Promise((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject });
      // The envelope's own answer: nothing on success, the reason when it could not be delivered.
      this.#waiting.set(outer, { resolve: () => {}, reject: (e) => this.#waiting.delete(id) && reject(e) });
    });
    this.#ws.send(JSON.stringify({ id: outer, method: 'Target.sendMessageToTarget', params: { targetId: this.#target, message: inner } }));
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
