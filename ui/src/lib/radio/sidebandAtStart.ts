// What the main window does about the radio's sideband when it starts. The page starts in SIMPLEX
// on the lower sideband, while the back end keeps, for the life of the program, the sideband and
// the tones the page before it set: after a reload during SPLIT UP the radio stays in DIGU with
// tones made for DIGU. So the page reads the back end's tones against the sideband in force (REV
// then shows what the operator chose), and puts a radio left in DIGU back on what the page shows:
// SIMPLEX 500 Hz in DIGL, with the tones sent for it.

import type { TciRigState, TciStatus } from '../ipc/types';

export interface SidebandStartDeps {
  status: () => Promise<[TciStatus, TciRigState | null]>;
  tones: { load: (upper?: boolean) => Promise<void> };
  filter: { splitMode: boolean; resetToDefault: (rig: TciRigState | null) => Promise<void> };
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
}

export async function startSideband(d: SidebandStartDeps): Promise<void> {
  let status: TciStatus | null = null;
  let rig: TciRigState | null = null;
  try {
    [status, rig] = await d.status();
  } catch {
    // No state from the back end: as without a radio.
  }
  const connected = status?.kind === 'connected';
  const mode = typeof rig?.mode === 'string' ? rig.mode.toLowerCase() : '';
  // The back end puts the radio back on its sideband within seconds, so a connected radio in DIGU
  // means the back end holds the upper sideband.
  const upper = connected && mode === 'digu';
  await d.tones.load(upper);
  if (upper) {
    if (!d.filter.splitMode) await d.filter.resetToDefault(rig);
  } else if (!connected || mode === '') {
    // No radio to tell: the back end's sideband, which the next connection brings, becomes the
    // one shown (without a connection the command fails, yet keeps the sideband).
    await d.invoke('set_sideband', { upper: false }).catch(() => {});
  }
}
