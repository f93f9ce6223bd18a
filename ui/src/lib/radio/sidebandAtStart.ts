// What the main window does about the radio's sideband when it starts. The page starts in SIMPLEX
// on the lower sideband, while the back end keeps, for the life of the program and across
// disconnections, the sideband and the tones the page before it set: after a reload during SPLIT UP
// it holds DIGU with tones made for DIGU. So the page reads the back end's tones against the
// sideband it holds (REV then shows what the operator chose, radio or not), and puts a back end left
// on DIGU back on what the page shows: DIGL, with the tones sent for it, so that the radio (now or
// at the next connection) runs the tones the operator chose.

import type { TciRigState, TciStatus } from '../ipc/types';

export interface SidebandStartDeps {
  status: () => Promise<[TciStatus, TciRigState | null]>;
  tones: { upper: boolean; load: () => Promise<void>; setUpper: (upper: boolean) => Promise<void> };
  filter: { splitMode: boolean; resetToDefault: (rig: TciRigState | null) => Promise<void> };
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
}

/** Modes in which the back end keeps the radio on its RTTY sideband (a radio in CW is left alone). */
const SIDEBAND_MODES = new Set(['', 'digl', 'digu', 'lsb', 'usb']);

export async function startSideband(d: SidebandStartDeps): Promise<void> {
  let status: TciStatus | null = null;
  let rig: TciRigState | null = null;
  try {
    [status, rig] = await d.status();
  } catch {
    // No state from the back end: as without a radio.
  }
  await d.tones.load();
  if (!d.tones.upper || d.filter.splitMode) return;
  const connected = status?.kind === 'connected';
  const mode = typeof rig?.mode === 'string' ? rig.mode.toLowerCase() : '';
  if (!connected) {
    // No radio to tell: the sideband is kept by the back end even though the command fails, and
    // the next connection brings it together with the tones sent here.
    await d.invoke('set_sideband', { upper: false }).catch(() => {});
    await d.tones.setUpper(false);
  } else if (SIDEBAND_MODES.has(mode)) {
    await d.filter.resetToDefault(rig);
  }
}
