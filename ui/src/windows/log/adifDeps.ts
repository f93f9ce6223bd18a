// The log window's ADIF flows wired to the shell, the back end and the window's status line.

import { IpcBridge } from '../../lib/ipc/bridge';
import { openDialog, saveDialog } from '../../lib/shell/shell';
import { pickText } from '../../lib/stores/language.svelte';
import type { FlowDeps } from './adifFlows';
import type { LogView } from './logView.svelte';

export function flowDeps(view: LogView): FlowDeps {
  return {
    openDialog,
    saveDialog,
    invoke: (cmd, args) => IpcBridge.invoke(cmd, args),
    status: (text) => (view.status = text),
    text: pickText,
  };
}
