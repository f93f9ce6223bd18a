// Where the windows go: their fixed data, the default placements on the usable screen area, and the
// reading of remembered geometry. All sizes are logical pixels; sizes are inner sizes, positions
// those of the window's outer top-left corner.

import type { WindowLabel } from '../shell/shell';

export interface Area {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Placement {
  x?: number;
  y?: number;
  width: number;
  height: number;
}

export interface StoredGeometry {
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  onTop?: boolean;
  maximized?: boolean;
}

export type ChildLabel = 'log' | 'cluster' | 'settings';
export const CHILD_LABELS: readonly ChildLabel[] = ['log', 'cluster', 'settings'];

/** Width of the band-map strip at the right edge of the screen. */
export const BANDMAP_STRIP = 350;
/** What the placements allow for a window's title bar and frame. */
const FRAME_ALLOWANCE = 39;

export const WINDOW_INFO: Record<WindowLabel, { title: [string, string]; minWidth: number; minHeight: number }> = {
  // 440, not 560: on a 1366×768 screen the log window's five newest QSOs must fit below the main window.
  main: { title: ['ZUV-RTTY', 'ZUV-RTTY'], minWidth: 880, minHeight: 440 },
  log: { title: ['ZUV-RTTY Log', 'ZUV-RTTY Log'], minWidth: 560, minHeight: 200 },
  cluster: { title: ['ZUV-RTTY Cluster', 'ZUV-RTTY Cluster'], minWidth: 420, minHeight: 300 },
  settings: { title: ['ZUV-RTTY Impostazioni', 'ZUV-RTTY Settings'], minWidth: 700, minHeight: 460 },
  bandmap: { title: ['ZUV-RTTY Bandmap', 'ZUV-RTTY Bandmap'], minWidth: 220, minHeight: 260 },
};

export const geometryKey = (label: WindowLabel) => `zuv-rtty.${label}Geom`;
export const openKey = (label: WindowLabel) => `zuv-rtty.${label}Open`;

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * The screen's available area, or null when there is none to place windows on: a width or height
 * that is 0 or missing, or a screen smaller than 1280 by 720.
 */
export function usableAreaOf(screen: { availLeft?: number; availTop?: number; availWidth?: number; availHeight?: number } | null | undefined): Area | null {
  if (!screen) return null;
  const width = screen.availWidth;
  const height = screen.availHeight;
  if (!num(width) || !num(height) || width === 0 || height === 0 || width < 1280 || height < 720) return null;
  return { left: num(screen.availLeft) ? screen.availLeft : 0, top: num(screen.availTop) ? screen.availTop : 0, width, height };
}

/** The default placement of a child window or the band map; a fixed size without position when there is no area. */
export function defaultPlacement(label: Exclude<WindowLabel, 'main'>, a: Area | null): Placement {
  if (!a) {
    return { log: { width: 1100, height: 360 }, cluster: { width: 780, height: 540 }, settings: { width: 1000, height: 720 }, bandmap: { width: 300, height: 720 } }[label];
  }
  switch (label) {
    case 'log': {
      // Below the main window. On a screen under about 900 pixels two thirds are too little for
      // the main window: the log window keeps its minimum height (room for its five newest QSOs)
      // at the screen's bottom and the main window ends where it begins.
      const y = mainWindowBottom(a);
      const height = laptopScreen(a) ? WINDOW_INFO.log.minHeight : Math.round(a.height * 0.34) - FRAME_ALLOWANCE;
      return { x: a.left, y, width: a.width - BANDMAP_STRIP - 16, height };
    }
    case 'cluster':
      return { x: a.left + Math.round((a.width - 780) / 2), y: a.top + 80, width: 780, height: Math.min(540, a.height - 120) };
    case 'settings':
      return { x: a.left + Math.round((a.width - 1000) / 2), y: a.top + 40, width: 1000, height: Math.min(780, a.height - 80) };
    case 'bandmap':
      return { x: a.left + a.width - BANDMAP_STRIP, y: a.top, width: BANDMAP_STRIP - 16, height: a.height - 39 };
  }
}

/**
 * The main window's first-start placement: the upper two thirds left of the band-map strip; on a
 * laptop screen all of that strip's height above the log window. `frame` is the window's frame
 * width and height (outer minus inner size).
 */
export function defaultMainPlacement(a: Area, frame: { width: number; height: number }): Required<Placement> {
  const d = Math.max(0, frame.width);
  const u = Math.max(0, frame.height);
  const height = Math.max(mainWindowBottom(a) - a.top - u, WINDOW_INFO.main.minHeight);
  return { x: a.left, y: a.top, width: a.width - BANDMAP_STRIP - d, height };
}

/**
 * A screen whose upper two thirds leave the main window less than 560 pixels (the height at which
 * it shows every part at full size with the panes' least heights).
 */
function laptopScreen(a: Area): boolean {
  return Math.round(a.height * 0.66) < 560 + FRAME_ALLOWANCE;
}

/** Where the main window's outer frame ends at its first-start placement, and the log window begins. */
function mainWindowBottom(a: Area): number {
  if (!laptopScreen(a)) return a.top + Math.round(a.height * 0.66);
  return a.top + a.height - WINDOW_INFO.log.minHeight - FRAME_ALLOWANCE;
}

/** A stored geometry record, or {} when it is missing or not a JSON object. */
export function parseGeometry(text: string | null): StoredGeometry {
  if (!text) return {};
  try {
    const v: unknown = JSON.parse(text);
    if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
    const o = v as Record<string, unknown>;
    const g: StoredGeometry = {};
    for (const k of ['x', 'y', 'width', 'height'] as const) if (num(o[k])) g[k] = o[k] as number;
    for (const k of ['onTop', 'maximized'] as const) if (typeof o[k] === 'boolean') g[k] = o[k] as boolean;
    return g;
  } catch {
    return {};
  }
}

/** A child's or the band map's stored geometry counts only when it is larger than 100 by 100. */
export function usableChildGeometry(stored: StoredGeometry, fallback: Placement): StoredGeometry {
  return (stored.width ?? 0) > 100 && (stored.height ?? 0) > 100 ? stored : { ...fallback };
}

export interface MonitorBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Whether a point lies on one of the monitors (left and top edges inclusive, right and bottom exclusive). */
export function onSomeMonitor(x: number, y: number, monitors: readonly MonitorBox[]): boolean {
  return monitors.some((m) => x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height);
}

/** What the main window does with its stored record at start. */
export function mainRestorePlan(
  stored: StoredGeometry,
  monitors: readonly MonitorBox[],
): { defaultLayout: boolean; size?: [number, number]; position?: [number, number]; maximize: boolean } {
  const plan: ReturnType<typeof mainRestorePlan> = {
    defaultLayout: stored.width === undefined && stored.x === undefined && stored.maximized !== true,
    maximize: stored.maximized === true,
  };
  if (stored.width !== undefined && stored.height !== undefined && stored.width >= 600 && stored.height >= 400) {
    plan.size = [stored.width, stored.height];
  }
  // A window saved on a monitor that is gone keeps the system's position.
  if (stored.x !== undefined && stored.y !== undefined && onSomeMonitor(stored.x + 40, stored.y + 10, monitors)) {
    plan.position = [stored.x, stored.y];
  }
  return plan;
}
