// The page's side of the program's shell: one WebSocket to the bridge of the back end.
//
// How a page learns who it is:
// - token: from the query of its address, `?token=<64 hex>`. The back end prints
//   `http://127.0.0.1:<port>/?token=…`; native windows are opened with the same address.
// - window label: from the fragment of its address. No fragment (or any fragment that is not one
//   of the four below) is `main`; "#log", "#settings", "#cluster" and "#bandmap" name those windows.
//   Every window therefore loads `/?token=…#<label>`, and the socket of the page is
//   `ws://<host>/ipc?label=<label>&token=<token>`.
//
// Wire protocol (one JSON object per text frame):
//   page → back end   {"op":"invoke","id":N,"cmd":name,"args":{…}}
//                     {"op":"listen","event":name} / {"op":"unlisten","event":name}
//                     {"op":"emit","event":name,"payload":json[,"target":label]}
//                     {"op":<shell operation>,"id":N,…}   windows, dialogs, opener, version
//   back end → page   {"op":"reply","id":N,"ok":json} or {"op":"reply","id":N,"err":text}
//                     {"op":"event","event":name,"id":N,"payload":json[,"target":label]}
//
// The socket reconnects by itself after a drop, with a growing pause (0.25 s up to 5 s); the events
// this page listens to are registered again. Requests still waiting when the socket drops are
// rejected, because nobody can tell whether the back end ran them.

export const WINDOW_LABELS = ['main', 'log', 'settings', 'cluster', 'bandmap'] as const;
export type WindowLabel = (typeof WINDOW_LABELS)[number];

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}
export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

/** Error text of every request that was waiting when the connection to the back end was lost. */
export const CONNECTION_LOST = 'connection to the program lost';
/** Error text of a shell operation that the back end did not answer in time. */
export const SHELL_TIMEOUT = 'the program did not answer';

const SHELL_OP_TIMEOUT_MS = 10_000;
const RECONNECT_FIRST_MS = 250;
const RECONNECT_MAX_MS = 5_000;
/** Messages kept while the back end cannot be reached; past this, calls fail at once. */
const OUTBOX_MAX = 1000;

/** The window label named by an address fragment ("#log" → log); anything else is the main window. */
export function labelFromHash(hash: string): WindowLabel {
  const name = hash.replace(/^#\/?/, '');
  return (WINDOW_LABELS as readonly string[]).includes(name) && name !== 'main'
    ? (name as WindowLabel)
    : 'main';
}

/** The token in the query of an address, or "" when there is none. */
export function tokenFromSearch(search: string): string {
  return new URLSearchParams(search).get('token') ?? '';
}

export function windowLabel(): WindowLabel {
  return typeof location === 'undefined' ? 'main' : labelFromHash(location.hash);
}

export function pageToken(): string {
  return typeof location === 'undefined' ? '' : tokenFromSearch(location.search);
}

/** The address of the page for a window: same origin and token, the label as fragment. */
export function pageAddress(label: WindowLabel): string {
  const token = encodeURIComponent(pageToken());
  return `/?token=${token}${label === 'main' ? '' : `#${label}`}`;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
  timer?: ReturnType<typeof setTimeout>;
}

interface Registration {
  event: string;
  handler: EventHandler;
  target?: string;
}

let socket: WebSocket | null = null;
let open = false;
let nextId = 1;
let reconnectDelay = RECONNECT_FIRST_MS;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
const outbox: string[] = [];
const pending = new Map<number, Pending>();
const registrations = new Set<Registration>();
const listenCounts = new Map<string, number>();
const connectionWatchers = new Set<(connected: boolean) => void>();

function socketAddress(): string {
  const proto = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const q = new URLSearchParams({ label: windowLabel(), token: pageToken() });
  return `${proto}//${location.host}/ipc?${q.toString()}`;
}

function connect(): void {
  if (socket || typeof WebSocket === 'undefined') return;
  const ws = new WebSocket(socketAddress());
  socket = ws;
  ws.onopen = () => {
    open = true;
    reconnectDelay = RECONNECT_FIRST_MS;
    for (const event of listenCounts.keys()) ws.send(JSON.stringify({ op: 'listen', event }));
    for (const text of outbox.splice(0)) ws.send(text);
    for (const watch of connectionWatchers) watch(true);
  };
  ws.onmessage = (m) => {
    if (typeof m.data === 'string') receive(m.data);
  };
  ws.onclose = () => {
    const wasOpen = open;
    socket = null;
    open = false;
    if (wasOpen) {
      // Everything sent over the lost socket may or may not have run: its answers will never come.
      for (const [id, p] of pending) {
        pending.delete(id);
        if (p.timer) clearTimeout(p.timer);
        p.reject(CONNECTION_LOST);
      }
      for (const watch of connectionWatchers) watch(false);
    }
    // Messages queued while no socket was open stay queued and go out once one opens.
    scheduleReconnect();
  };
}

function scheduleReconnect(): void {
  if (reconnectTimer) return;
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null;
    connect();
  }, reconnectDelay);
  reconnectDelay = Math.min(reconnectDelay * 2, RECONNECT_MAX_MS);
}

function receive(text: string): void {
  let msg: { op?: unknown; id?: unknown; ok?: unknown; err?: unknown; event?: unknown; payload?: unknown; target?: unknown };
  try {
    msg = JSON.parse(text);
  } catch {
    return;
  }
  if (!msg || typeof msg !== 'object') return;
  if (msg.op === 'reply' && typeof msg.id === 'number') {
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    if (p.timer) clearTimeout(p.timer);
    if ('err' in msg) p.reject(String(msg.err));
    else p.resolve(msg.ok === undefined ? null : msg.ok);
  } else if (msg.op === 'event' && typeof msg.event === 'string') {
    const record: ShellEvent = {
      event: msg.event,
      id: typeof msg.id === 'number' ? msg.id : 0,
      payload: msg.payload === undefined ? null : msg.payload,
    };
    const addressedTo = typeof msg.target === 'string' ? msg.target : undefined;
    for (const r of [...registrations]) {
      if (r.event !== record.event || !registrations.has(r)) continue;
      if (r.target !== undefined && addressedTo !== r.target) continue;
      try {
        r.handler(record);
      } catch (e) {
        console.error(`event ${record.event}`, e);
      }
    }
  }
}

function send(message: object): void {
  connect();
  const text = JSON.stringify(message);
  if (open && socket) socket.send(text);
  else if (outbox.length < OUTBOX_MAX) outbox.push(text);
  else throw CONNECTION_LOST;
}

function request(message: Record<string, unknown>, timeoutMs?: number): Promise<unknown> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    const p: Pending = { resolve, reject: (why) => reject(why) };
    if (timeoutMs !== undefined) {
      p.timer = setTimeout(() => {
        if (pending.delete(id)) reject(SHELL_TIMEOUT);
      }, timeoutMs);
    }
    pending.set(id, p);
    try {
      send({ ...message, id });
    } catch (why) {
      pending.delete(id);
      if (p.timer) clearTimeout(p.timer);
      reject(why);
    }
  });
}

/** A shell operation of our own ({"op": op, "id": N, …fields}) answered by one reply. */
function shellOp(op: string, fields: Record<string, unknown> = {}): Promise<unknown> {
  return request({ ...fields, op }, SHELL_OP_TIMEOUT_MS);
}

// ---- commands and events ----

/** Runs one named command of the back end; rejects with the back end's error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return request({ op: 'invoke', cmd, args }) as Promise<T>;
}

/**
 * Registers a handler for an event of the back end or of any window. With a target, only events
 * addressed to that window label reach the handler.
 */
export function listen<T = unknown>(event: string, handler: EventHandler<T>, target?: string): Promise<UnlistenFn> {
  const reg: Registration = { event, handler: handler as EventHandler, target };
  registrations.add(reg);
  const count = listenCounts.get(event) ?? 0;
  listenCounts.set(event, count + 1);
  if (count === 0) {
    // Sent on (re)connection for every registered event; send now only when already connected.
    if (open && socket) socket.send(JSON.stringify({ op: 'listen', event }));
    else connect();
  }
  let done = false;
  const unlisten = () => {
    if (done) return;
    done = true;
    registrations.delete(reg);
    const left = (listenCounts.get(event) ?? 1) - 1;
    if (left > 0) listenCounts.set(event, left);
    else {
      listenCounts.delete(event);
      if (open && socket) socket.send(JSON.stringify({ op: 'unlisten', event }));
    }
  };
  return Promise.resolve(unlisten);
}

/** Like `listen`, but the registration removes itself before the handler runs the first time. */
export async function once<T = unknown>(event: string, handler: EventHandler<T>, target?: string): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (e) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(e);
    },
    target,
  );
  return unlisten;
}

/** Sends an event to every window of the program (the sender included), or to one window label. */
export function emit(event: string, payload: unknown = null, target?: string): Promise<void> {
  const message: Record<string, unknown> = { op: 'emit', event, payload: payload === undefined ? null : payload };
  if (target !== undefined) message.target = target;
  try {
    send(message);
    return Promise.resolve();
  } catch (why) {
    return Promise.reject(why);
  }
}

/** Calls `watch` with true whenever the socket opens and false whenever an open socket drops. */
export function watchConnection(watch: (connected: boolean) => void): UnlistenFn {
  connectionWatchers.add(watch);
  connect();
  return () => connectionWatchers.delete(watch);
}

// ---- application ----

export interface ShellInfo {
  version: string;
  headless: boolean;
}

let infoPromise: Promise<ShellInfo> | null = null;

/** What the shell tells of itself: the program's version and whether windows are native. */
export function shellInfo(): Promise<ShellInfo> {
  if (!infoPromise) {
    infoPromise = shellOp('app_info').then(
      (v) => {
        const o = (v ?? {}) as Partial<ShellInfo>;
        return { version: String(o.version ?? ''), headless: o.headless !== false };
      },
      (why) => {
        infoPromise = null;
        throw why;
      },
    );
  }
  return infoPromise;
}

/** The program's version text. */
export async function appVersion(): Promise<string> {
  return (await shellInfo()).version;
}

// ---- opener and dialogs ----

/** Opens a web address or a file with the system's default handler. */
export async function openUrl(url: string): Promise<void> {
  await shellOp('open_url', { url });
}

export interface FileFilter {
  name: string;
  extensions: string[];
}
export interface FileDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
}

/** Open dialog: the chosen path (or paths with `multiple`), null when cancelled. */
export async function openDialog(options: FileDialogOptions = {}): Promise<string | string[] | null> {
  return (await shellOp('dialog_open', { options })) as string | string[] | null;
}

/** Save dialog: the chosen path, null when cancelled. */
export async function saveDialog(options: FileDialogOptions = {}): Promise<string | null> {
  return (await shellOp('dialog_save', { options })) as string | null;
}

// ---- windows ----

export interface WindowOptions {
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  minWidth?: number;
  minHeight?: number;
  resizable?: boolean;
  alwaysOnTop?: boolean;
}

export interface Monitor {
  name: string | null;
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number;
}

/** Windows this page opened itself while the program runs without native windows. */
const browserWindows = new Map<string, Window>();

function browserWindow(label: string): Window | null {
  if (label === windowLabel()) return typeof window === 'undefined' ? null : window;
  const w = browserWindows.get(label);
  if (w && !w.closed) return w;
  browserWindows.delete(label);
  return null;
}

async function headless(): Promise<boolean> {
  try {
    return (await shellInfo()).headless;
  } catch {
    return true;
  }
}

/** Creates a window showing this page for `label`; in a browser, a new tab or window named after it. */
export async function createWindow(label: WindowLabel, options: WindowOptions = {}): Promise<void> {
  if (await headless()) {
    const features = options.width && options.height ? `popup,width=${options.width},height=${options.height}` : '';
    const w = window.open(pageAddress(label), `zuv-${label}`, features);
    if (!w) throw 'the browser refused to open the window';
    browserWindows.set(label, w);
    return;
  }
  await shellOp('window_create', { label, url: pageAddress(label), options });
}

async function windowOp(action: string, label: WindowLabel, fields: Record<string, unknown> = {}): Promise<unknown> {
  return shellOp('window', { action, label, ...fields });
}

/** Whether a window with this label exists now. */
export async function windowExists(label: WindowLabel): Promise<boolean> {
  if (await headless()) return browserWindow(label) !== null;
  return Boolean(await windowOp('exists', label));
}

export async function closeWindow(label: WindowLabel): Promise<void> {
  if (await headless()) {
    browserWindow(label)?.close();
    browserWindows.delete(label);
    return;
  }
  await windowOp('close', label);
}

export async function focusWindow(label: WindowLabel): Promise<void> {
  if (await headless()) {
    browserWindow(label)?.focus();
    return;
  }
  await windowOp('focus', label);
}

/** Geometry and state operations; in a browser they change nothing and answer with neutral values. */
export async function setWindowSize(label: WindowLabel, width: number, height: number): Promise<void> {
  if (!(await headless())) await windowOp('set_size', label, { width, height });
}
export async function setWindowPosition(label: WindowLabel, x: number, y: number): Promise<void> {
  if (!(await headless())) await windowOp('set_position', label, { x, y });
}
export async function setWindowMinSize(label: WindowLabel, width: number, height: number): Promise<void> {
  if (!(await headless())) await windowOp('set_min_size', label, { width, height });
}
export async function setAlwaysOnTop(label: WindowLabel, onTop: boolean): Promise<void> {
  if (!(await headless())) await windowOp('set_always_on_top', label, { onTop });
}
export async function setWindowTitle(label: WindowLabel, title: string): Promise<void> {
  if (await headless()) {
    if (label === windowLabel()) document.title = title;
    return;
  }
  await windowOp('set_title', label, { title });
}
export async function minimizeWindow(label: WindowLabel): Promise<void> {
  if (!(await headless())) await windowOp('minimize', label);
}
export async function unminimizeWindow(label: WindowLabel): Promise<void> {
  if (!(await headless())) await windowOp('unminimize', label);
}
export async function maximizeWindow(label: WindowLabel): Promise<void> {
  if (!(await headless())) await windowOp('maximize', label);
}
export async function isWindowMaximized(label: WindowLabel): Promise<boolean> {
  return (await headless()) ? false : Boolean(await windowOp('is_maximized', label));
}

export interface WindowGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  outerWidth: number;
  outerHeight: number;
  scaleFactor: number;
}

/** Position of the outer corner, inner size and outer size, in device pixels, and the scale factor. */
export async function windowGeometry(label: WindowLabel): Promise<WindowGeometry> {
  if (await headless()) {
    const w = browserWindow(label) ?? window;
    return {
      x: w.screenX ?? 0,
      y: w.screenY ?? 0,
      width: w.innerWidth,
      height: w.innerHeight,
      outerWidth: w.outerWidth,
      outerHeight: w.outerHeight,
      scaleFactor: w.devicePixelRatio || 1,
    };
  }
  return (await windowOp('geometry', label)) as WindowGeometry;
}

export async function monitors(): Promise<Monitor[]> {
  if (await headless()) {
    const s = window.screen;
    return [{ name: null, x: 0, y: 0, width: s.width, height: s.height, scaleFactor: window.devicePixelRatio || 1 }];
  }
  return (await shellOp('monitors')) as Monitor[];
}
