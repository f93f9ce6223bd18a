// The main window's page zoom: 0.5 to 2 on a grid of 0.05, kept in local storage, applied as the
// CSS zoom of the document root and published as "--zoom" (the waterfall divides pointer moves by it).

export const ZOOM_KEY = 'zuv-rtty.zoom';

/** The zoom a wanted value gives: on the 0.05 grid, within 0.5..2. */
export function zoomOf(z: number): number {
  return Math.min(2, Math.max(0.5, Math.round(z * 20) / 20));
}

/** The stored zoom when it is a number from 0.5 to 2, else 1. */
export function storedZoom(text: string | null): number {
  if (text === null || text.trim() === '') return 1;
  const v = Number(text);
  return Number.isFinite(v) && v >= 0.5 && v <= 2 ? v : 1;
}

/** The zoom after a key with Ctrl or Meta held, or null when the key is not a zoom key. */
export function zoomForKey(zoom: number, key: string): number | null {
  if (key === '=' || key === '+') return zoomOf(zoom + 0.1);
  if (key === '-' || key === '_') return zoomOf(zoom - 0.1);
  if (key === '0') return 1;
  return null;
}

/** The zoom after a wheel step with Ctrl or Meta held: up (negative delta) zooms in. */
export function zoomForWheel(zoom: number, deltaY: number): number {
  return zoomOf(zoom + (deltaY < 0 ? 0.05 : -0.05));
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function apply(z: number): void {
  const root = document.documentElement;
  root.style.setProperty('zoom', String(z));
  root.style.setProperty('--zoom', String(z));
}

/**
 * Starts the zoom of this window: applies the stored zoom and handles the zoom keys and the wheel.
 * Returns the function that removes the handlers.
 */
export function startZoom(target: Window = window): () => void {
  let zoom = 1;
  try {
    zoom = storedZoom(storage()?.getItem(ZOOM_KEY) ?? null);
  } catch {
    zoom = 1;
  }
  apply(zoom);
  const set = (z: number) => {
    zoom = zoomOf(z);
    apply(zoom);
    try {
      storage()?.setItem(ZOOM_KEY, String(zoom));
    } catch {
      // The zoom still applies for this run.
    }
  };
  const onKey = (e: KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    const next = zoomForKey(zoom, e.key);
    if (next === null) return;
    e.preventDefault();
    set(next);
  };
  const onWheel = (e: WheelEvent) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    set(zoomForWheel(zoom, e.deltaY));
  };
  target.addEventListener('keydown', onKey);
  target.addEventListener('wheel', onWheel, { passive: false });
  return () => {
    target.removeEventListener('keydown', onKey);
    target.removeEventListener('wheel', onWheel);
  };
}
