// Creating, placing, remembering, toggling and pinning the program's windows. Geometry and open
// flags live in local storage (one key per window); every read or write that fails is ignored.
// The shell reports positions and sizes in logical pixels already, so nothing is divided by a
// scale factor here. Without native windows (headless) the browser opens the windows and the
// geometry operations change nothing.

import * as shell from '../shell/shell';
import type { UnlistenFn, WindowLabel } from '../shell/shell';
import { pickText } from '../stores/language.svelte';
import {
  CHILD_LABELS,
  WINDOW_INFO,
  defaultMainPlacement,
  defaultPlacement,
  geometryKey,
  mainRestorePlan,
  openKey,
  parseGeometry,
  usableAreaOf,
  usableChildGeometry,
  type Area,
  type ChildLabel,
  type StoredGeometry,
} from './placement';

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
function read(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}
function write(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Ignored: the window works on without remembering.
  }
}
function remove(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Ignored.
  }
}

interface WindowEventPayload {
  label?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  error?: string;
}

/** Listens to a shell window event for one window only. */
function onWindowEvent(event: string, label: WindowLabel, handler: (p: WindowEventPayload) => void): Promise<UnlistenFn> {
  return shell.listen<WindowEventPayload>(event, (e) => {
    if (e.payload && e.payload.label === label) handler(e.payload);
  });
}

/** Like `onWindowEvent`, removed after the first matching event. */
async function onceWindowEvent(event: string, label: WindowLabel, handler: (p: WindowEventPayload) => void): Promise<UnlistenFn> {
  let done = false;
  const stop = await onWindowEvent(event, label, (p) => {
    if (done) return;
    done = true;
    stop();
    handler(p);
  });
  return stop;
}

export function usableArea(): Area | null {
  return typeof window === 'undefined' ? null : usableAreaOf(window.screen as Screen & { availLeft?: number; availTop?: number });
}

const title = (label: WindowLabel) => pickText(...WINDOW_INFO[label].title);

// ---- main window ----

/** Gives the window the main window's first-start placement; nothing without a usable area. */
export async function applyDefaultMainLayout(label: WindowLabel = 'main'): Promise<void> {
  const area = usableArea();
  if (!area) return;
  const g = await shell.windowGeometry(label);
  const p = defaultMainPlacement(area, { width: g.outerWidth - g.width, height: g.outerHeight - g.height });
  await shell.setWindowSize(label, p.width, p.height);
  await shell.setWindowPosition(label, p.x, p.y);
}

function mergeGeometry(key: string, changes: StoredGeometry, base?: StoredGeometry): void {
  write(key, JSON.stringify({ ...(base ?? parseGeometry(read(key))), ...changes }));
}

/**
 * Restores the main window from its stored record and records its moves and sizes from then on.
 * Resolves to the function that stops the recording.
 */
export async function restoreMainWindow(): Promise<UnlistenFn> {
  const key = geometryKey('main');
  try {
    const plan = mainRestorePlan(parseGeometry(read(key)), await shell.monitors());
    if (plan.defaultLayout) await applyDefaultMainLayout('main');
    if (plan.size) await shell.setWindowSize('main', ...plan.size);
    if (plan.position) await shell.setWindowPosition('main', ...plan.position);
    if (plan.maximize) await shell.maximizeWindow('main');
  } catch (why) {
    console.error('restore main window', why);
  }
  const stops = await Promise.all([
    onWindowEvent('shell:window-moved', 'main', async (p) => {
      const x = p.x ?? 0;
      const y = p.y ?? 0;
      if (x < -10000 || y < -10000) return;
      const g = await shell.windowGeometry('main').catch(() => null);
      if (g && (g.maximized || !g.visible)) return;
      mergeGeometry(key, { x: Math.round(x), y: Math.round(y) });
    }),
    onWindowEvent('shell:window-resized', 'main', async (p) => {
      const g = await shell.windowGeometry('main').catch(() => null);
      if (g && !g.visible) return;
      if (g?.maximized) return mergeGeometry(key, { maximized: true });
      const width = p.width ?? 0;
      const height = p.height ?? 0;
      if (width > 0 && height > 0) mergeGeometry(key, { maximized: false, width: Math.round(width), height: Math.round(height) });
    }),
  ]);
  return () => stops.forEach((s) => s());
}

// ---- child windows: log, cluster, settings ----

export function childGeometry(label: ChildLabel): StoredGeometry {
  return usableChildGeometry(parseGeometry(read(geometryKey(label))), defaultPlacement(label, usableArea()));
}

export function saveChildGeometry(label: ChildLabel, changes: StoredGeometry): void {
  mergeGeometry(geometryKey(label), changes, childGeometry(label));
}

export function childWantedOpen(label: ChildLabel): boolean {
  const v = read(openKey(label));
  return v === null ? label === 'log' : v === '1';
}

export function setChildOpen(label: ChildLabel, open: boolean): void {
  write(openKey(label), open ? '1' : '0');
}

export async function windowExists(label: WindowLabel): Promise<boolean> {
  return shell.windowExists(label);
}

/**
 * Creates a window at its geometry. Rejects when the shell refuses at once; a refusal the native
 * shell reports later (as its event) goes to `lateFailure`.
 */
async function createAt(label: WindowLabel, g: StoredGeometry, lateFailure: (why: unknown) => void, focus = true): Promise<void> {
  const info = WINDOW_INFO[label];
  let stops: UnlistenFn[] = [];
  let settled = false;
  const done = () => {
    settled = true;
    stops.forEach((s) => s());
    stops = [];
  };
  stops = await Promise.all([
    onWindowEvent('shell:window-create-failed', label, (p) => {
      if (settled) return;
      done();
      lateFailure(p.error ?? 'not created');
    }),
    onWindowEvent('shell:window-created', label, done),
  ]);
  if (settled) stops.forEach((s) => s());
  try {
    await shell.createWindow(label, {
      title: title(label),
      width: g.width,
      height: g.height,
      ...(g.x !== undefined && g.y !== undefined ? { x: g.x, y: g.y } : {}),
      minWidth: info.minWidth,
      minHeight: info.minHeight,
      resizable: true,
      alwaysOnTop: g.onTop === true,
      focus,
    });
  } catch (why) {
    done();
    throw why;
  }
  // Without native windows no window events come: nothing more to wait for.
  const native = await shell.shellInfo().then((i) => i.native, () => false);
  if (!native) done();
}

/**
 * Opens a child window, or brings an open one to the front. `focus` false (the windows the main
 * window reopens at its start) leaves the focus, and the front, to the window that has it: on a
 * laptop screen the log window's place reaches under the main window's lower edge.
 */
export async function openChildWindow(label: ChildLabel, focus = true): Promise<void> {
  if (await windowExists(label)) {
    await shell.showWindow(label).catch(() => {});
    await shell.focusWindow(label);
    return;
  }
  setChildOpen(label, true);
  try {
    await createAt(
      label,
      childGeometry(label),
      (why) => {
        console.error(`${label} window`, why);
        setChildOpen(label, false);
      },
      focus,
    );
  } catch (why) {
    setChildOpen(label, false);
    throw why;
  }
}

/** Closes an open window or opens a closed one; resolves to whether it is open afterwards. */
export async function toggleChildWindow(label: ChildLabel): Promise<boolean> {
  if (await windowExists(label)) {
    setChildOpen(label, false);
    await shell.closeWindow(label);
    return false;
  }
  await openChildWindow(label);
  return true;
}

/** In a child window's own page: records its moves, sizes and closing. */
export async function trackChildWindow(label: ChildLabel): Promise<UnlistenFn[]> {
  return Promise.all([
    onWindowEvent('shell:window-moved', label, (p) => {
      if ((p.x ?? 0) < -10000 || (p.y ?? 0) < -10000) return;
      saveChildGeometry(label, { x: Math.round(p.x ?? 0), y: Math.round(p.y ?? 0) });
    }),
    onWindowEvent('shell:window-resized', label, (p) => {
      if ((p.width ?? 0) > 0 && (p.height ?? 0) > 0) saveChildGeometry(label, { width: Math.round(p.width!), height: Math.round(p.height!) });
    }),
    onWindowEvent('shell:window-close-requested', label, () => setChildOpen(label, false)),
  ]);
}

/** In a child window's own page: remembers its pin and applies it. */
export async function setOwnOnTop(label: ChildLabel, onTop: boolean): Promise<void> {
  return setChildOnTop(label, onTop);
}

/** Remembers a child window's pin and applies it when the window is open. */
export async function setChildOnTop(label: ChildLabel, onTop: boolean): Promise<void> {
  saveChildGeometry(label, { onTop });
  if (label !== shell.windowLabel() && !(await windowExists(label).catch(() => false))) return;
  await shell.setAlwaysOnTop(label, onTop).catch((why) => console.error('setAlwaysOnTop', why));
}

// ---- band map ----

export function bandmapGeometry(): StoredGeometry {
  return usableChildGeometry(parseGeometry(read(geometryKey('bandmap'))), defaultPlacement('bandmap', usableArea()));
}

export function saveBandmapGeometry(changes: StoredGeometry): void {
  mergeGeometry(geometryKey('bandmap'), changes, bandmapGeometry());
}

export function bandmapWantedOpen(): boolean {
  return read(openKey('bandmap')) !== '0';
}

export function setBandmapOpen(open: boolean): void {
  write(openKey('bandmap'), open ? '1' : '0');
}

export const bandmapExists = () => windowExists('bandmap');

/** Opens the band map, or brings it to the front; `focus` as for `openChildWindow`. */
export async function openBandmap(focus = true): Promise<void> {
  if (await bandmapExists()) return shell.focusWindow('bandmap');
  setBandmapOpen(true);
  // However it is closed, a closed band map stays closed at the next start.
  const stopDestroyed = await onceWindowEvent('shell:window-destroyed', 'bandmap', () => setBandmapOpen(false));
  const failed = (why: unknown) => {
    console.error('bandmap window', why);
    stopDestroyed();
    setBandmapOpen(false);
  };
  try {
    await createAt('bandmap', bandmapGeometry(), failed, focus);
  } catch (why) {
    failed(why);
    throw why;
  }
}

export async function toggleBandmap(): Promise<boolean> {
  if (await bandmapExists()) {
    await shell.closeWindow('bandmap');
    setBandmapOpen(false);
    return false;
  }
  await openBandmap();
  return true;
}

/** In the band map's own page: records its moves and sizes (its pin goes through `saveBandmapGeometry`). */
export async function trackBandmapWindow(): Promise<UnlistenFn[]> {
  return Promise.all([
    onWindowEvent('shell:window-moved', 'bandmap', (p) => {
      if ((p.x ?? 0) < -10000 || (p.y ?? 0) < -10000) return;
      saveBandmapGeometry({ x: Math.round(p.x ?? 0), y: Math.round(p.y ?? 0) });
    }),
    onWindowEvent('shell:window-resized', 'bandmap', (p) => {
      if ((p.width ?? 0) > 0 && (p.height ?? 0) > 0) saveBandmapGeometry({ width: Math.round(p.width!), height: Math.round(p.height!) });
    }),
  ]);
}

// ---- the settings window's "Default layout" ----

async function place(label: WindowLabel, g: StoredGeometry): Promise<void> {
  await shell.setWindowSize(label, g.width!, g.height!);
  if (g.x !== undefined && g.y !== undefined) await shell.setWindowPosition(label, g.x, g.y);
}

/** Main window, log window and band map back on their first-start placements; the others stay. */
export async function resetLayout(): Promise<void> {
  const main: WindowLabel = (await windowExists('main').catch(() => false)) ? 'main' : shell.windowLabel();
  const g = await shell.windowGeometry(main).catch(() => null);
  if (g?.maximized) await shell.unmaximizeWindow(main);
  remove(geometryKey('main'));
  remove(geometryKey('bandmap'));
  await applyDefaultMainLayout(main);
  remove(geometryKey('log'));
  if (await windowExists('log')) await place('log', childGeometry('log'));
  if (!(await bandmapExists())) return openBandmap();
  await place('bandmap', bandmapGeometry());
}

export { CHILD_LABELS };
