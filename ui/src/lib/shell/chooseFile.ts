// The open dialog for one file: its path, or null when the operator cancels (or the dialog cannot
// be shown, which is logged).

import { openDialog, type FileFilter } from './shell';

export async function chooseOneFile(title: string, filters: FileFilter[], defaultPath?: string): Promise<string | null> {
  try {
    const chosen = await openDialog({ title, filters, multiple: false, ...(defaultPath ? { defaultPath } : {}) });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    return path ? path : null;
  } catch (why) {
    console.error('open dialog', why);
    return null;
  }
}
