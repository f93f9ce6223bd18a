// The page's side of the program's shell: one WebSocket to the bridge of the back end.
//
// How a page learns who it is:
// - token: from the query of its address, `?token=<64 hex>`. The back end prints
//   `http://127.0.0.1:<port>/?token=…`; native windows are opened at that address plus the label.
// - window label: from the fragment of its address. No fragment (or any fragment that is not one
//   of the four below) is `main`; "#log", "#settings", "#cluster" and "#bandmap" name those windows.
//   A window loads `/?token=…#<label>` (native windows also carry `&label=<label>` in the query,
//   which the page does not need), and its socket is `ws://<host>/ipc?label=<label>&token=<token>`.
//
// Wire protocol (one JSON object per text frame):
//   page → back end   {"op":"invoke","id":N,"cmd":name,"args":{…}}
//                     {"op":"listen","id":N,"event":name} / {"op":"unlisten","event":name}
//                     {"op":"emit","event":name,"payload":json[,"target":label]}
//                     {"op":"info","id":N}                             version, label, native windows
//                     {"op":"window","id":N,"action":…,"label":…,…}    window operations
//                     {"op":"dialog","id":N,"action":"open"|"save"|"message",…}
//                     {"op":"open_url","id":N,"url":…}
//   back end → page   {"op":"reply","id":N,"ok":json} or {"op":"reply","id":N,"err":text}
//                     {"op":"event","event":name,"id":N[,"target":label],"payload":json}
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

/** The address of this window's connection to the program. */
export function socketAddress(): string {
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
    // The frames that wait for this window may come together: one message instead of several.
    ws.send(JSON.stringify({ op: 'batch' }));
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

type Incoming = { op?: unknown; id?: unknown; ok?: unknown; err?: unknown; event?: unknown; payload?: unknown; target?: unknown };

function receive(text: string): void {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return;
  }
  // A batch: the frames that waited for this window, in order.
  if (Array.isArray(parsed)) for (const one of parsed) handle(one as Incoming);
  else handle(parsed as Incoming);
}

function handle(msg: Incoming): void {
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
  if (count > 0) return Promise.resolve(unlisten);
  if (!open) {
    // Registered with the back end as soon as the socket opens, like every listened event.
    connect();
    return Promise.resolve(unlisten);
  }
  // The back end confirms the registration; a refusal undoes it here too.
  return request({ op: 'listen', event }).then(
    () => unlisten,
    (why) => {
      unlisten();
      throw why;
    },
  );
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
  label: string;
  /** True when the program shows native windows; false when browsers stand in for them. */
  native: boolean;
}

let infoPromise: Promise<ShellInfo> | null = null;

/** What the shell tells of itself: the program's version and whether windows are native. */
export function shellInfo(): Promise<ShellInfo> {
  if (!infoPromise) {
    infoPromise = shellOp('info').then(
      (v) => {
        const o = (v ?? {}) as Partial<ShellInfo>;
        return { version: String(o.version ?? ''), label: String(o.label ?? windowLabel()), native: o.native === true };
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
export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

// Dialogs wait for the operator: no time limit.
function dialogOp(action: string, fields: object): Promise<unknown> {
  return request({ ...fields, op: 'dialog', action });
}

/** Open dialog: the chosen path (a list with `multiple`), null when cancelled. */
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return (await dialogOp('open', options)) as string | string[] | null;
}

/** Save dialog: the chosen path, null when cancelled. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return (await dialogOp('save', options)) as string | null;
}

/** Message dialog: resolves when the operator has closed it. */
export async function messageDialog(message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}): Promise<void> {
  await dialogOp('message', { ...options, message });
}

// ---- windows ----
// Window events arrive as ordinary events for pages that listen to them: "shell:window-created",
// "shell:window-destroyed", "shell:window-moved", "shell:window-resized",
// "shell:window-close-requested", "shell:window-create-failed" (payload: label and geometry members).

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
  focus?: boolean;
}

export interface WindowGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  outerWidth: number;
  outerHeight: number;
  scaleFactor: number;
  maximized: boolean;
  visible: boolean;
  focused: boolean;
}

export interface Monitor {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  workX: number;
  workY: number;
  workWidth: number;
  workHeight: number;
  scaleFactor: number;
  primary: boolean;
}

/** Windows this page opened itself while browsers stand in for native windows. */
const browserWindows = new Map<string, Window>();

function browserWindow(label: string): Window | null {
  const w = browserWindows.get(label);
  if (w && !w.closed) return w;
  browserWindows.delete(label);
  return null;
}

function windowOp(action: string, label: WindowLabel, fields: object = {}): Promise<unknown> {
  return shellOp('window', { ...fields, action, label });
}

async function native(): Promise<boolean> {
  try {
    return (await shellInfo()).native;
  } catch {
    return false;
  }
}

/**
 * Creates the window `label` showing this page. Without native windows the browser opens it (a new
 * tab or window named after the label), and the shell's geometry operations change nothing.
 */
export async function createWindow(label: WindowLabel, options: WindowOptions = {}): Promise<void> {
  const reply = (await windowOp('create', label, options)) as { native?: boolean } | null;
  if (reply && reply.native === false) {
    const features = options.width && options.height ? `popup,width=${options.width},height=${options.height}` : '';
    const w = window.open(pageAddress(label), `zuv-${label}`, features);
    if (!w) throw 'the browser refused to open the window';
    browserWindows.set(label, w);
  }
}

/** Whether a window with this label exists now (without native windows: a page of it is connected). */
export async function windowExists(label: WindowLabel): Promise<boolean> {
  return Boolean(await windowOp('exists', label));
}

/** Labels of the windows that exist now. */
export async function windowLabels(): Promise<WindowLabel[]> {
  return ((await shellOp('window', { action: 'list' })) ?? []) as WindowLabel[];
}

/** Asks the window to close (it reports "close requested", then "destroyed"). */
export async function closeWindow(label: WindowLabel): Promise<void> {
  await windowOp('close', label);
  browserWindow(label)?.close();
  browserWindows.delete(label);
}

export async function destroyWindow(label: WindowLabel): Promise<void> {
  await windowOp('destroy', label);
  browserWindow(label)?.close();
  browserWindows.delete(label);
}

export async function focusWindow(label: WindowLabel): Promise<void> {
  await windowOp('focus', label);
  browserWindow(label)?.focus();
}

export const showWindow = (label: WindowLabel) => windowOp('show', label).then(() => {});
export const hideWindow = (label: WindowLabel) => windowOp('hide', label).then(() => {});
export const maximizeWindow = (label: WindowLabel) => windowOp('maximize', label).then(() => {});
export const unmaximizeWindow = (label: WindowLabel) => windowOp('unmaximize', label).then(() => {});
export const minimizeWindow = (label: WindowLabel) => windowOp('minimize', label).then(() => {});
export const setWindowTitle = (label: WindowLabel, title: string) =>
  windowOp('setTitle', label, { title }).then(() => {});
export const setWindowSize = (label: WindowLabel, width: number, height: number) =>
  windowOp('setSize', label, { width, height }).then(() => {});
export const setWindowMinSize = (label: WindowLabel, width: number, height: number) =>
  windowOp('setMinSize', label, { width, height }).then(() => {});
export const setWindowPosition = (label: WindowLabel, x: number, y: number) =>
  windowOp('setPosition', label, { x, y }).then(() => {});
export const setAlwaysOnTop = (label: WindowLabel, onTop: boolean) =>
  windowOp('setAlwaysOnTop', label, { onTop }).then(() => {});

/** Outer position, inner and outer size in logical pixels, scale factor and state of a window. */
export async function windowGeometry(label: WindowLabel): Promise<WindowGeometry> {
  if (await native()) return (await windowOp('geometry', label)) as WindowGeometry;
  const w = label === windowLabel() ? window : browserWindow(label);
  if (!w) throw `no window ${label}`;
  return {
    x: w.screenX,
    y: w.screenY,
    width: w.innerWidth,
    height: w.innerHeight,
    outerWidth: w.outerWidth,
    outerHeight: w.outerHeight,
    scaleFactor: w.devicePixelRatio || 1,
    maximized: false,
    visible: !w.document.hidden,
    focused: w.document.hasFocus(),
  };
}

/** The screens; without native windows, the one screen the browser reports. */
export async function monitors(): Promise<Monitor[]> {
  if (await native()) return ((await shellOp('window', { action: 'monitors' })) ?? []) as Monitor[];
  const s = window.screen as Screen & { availLeft?: number; availTop?: number };
  return [
    {
      name: '',
      x: 0,
      y: 0,
      width: s.width,
      height: s.height,
      workX: s.availLeft ?? 0,
      workY: s.availTop ?? 0,
      workWidth: s.availWidth,
      workHeight: s.availHeight,
      scaleFactor: window.devicePixelRatio || 1,
      primary: true,
    },
  ];
}
