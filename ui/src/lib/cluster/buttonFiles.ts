// Saving and loading the 21 cluster buttons as a file in the MACROS folder, through the shell's
// dialogs. Each answers whether it worked and the text to show, or null when the operator cancelled.

import { macroDir, readFileText, saveFileText } from '../ipc/bridge';
import { saveDialog } from '../shell/shell';
import { chooseOneFile } from '../shell/chooseFile';
import { pickText } from '../stores/language.svelte';
import { settingsStore } from '../stores/settings.svelte';
import { CLUSTER_BUTTONS_FILE, baseName, buttonsFileText, joinPath, readButtonsFile } from './buttons';

export interface FileResult {
  ok: boolean;
  text: string;
}

const FILTERS = [{ name: 'ZUV-RTTY cluster buttons', extensions: ['json'] }];

async function macroFolder(): Promise<string | null> {
  try {
    return await macroDir(settingsStore.adifFolder || null);
  } catch {
    return null;
  }
}

export async function saveClusterButtons(): Promise<FileResult | null> {
  const folder = await macroFolder();
  const path = await saveDialog({
    title: pickText('Salva i tasti del cluster', 'Save cluster buttons'),
    defaultPath: folder ? joinPath(folder, CLUSTER_BUTTONS_FILE) : CLUSTER_BUTTONS_FILE,
    filters: FILTERS,
  });
  if (!path) return null;
  try {
    await saveFileText(path, buttonsFileText(settingsStore.cluster.macros));
    return { ok: true, text: pickText('Salvato: ', 'Saved: ') + baseName(path) };
  } catch (why) {
    return { ok: false, text: pickText('Salvataggio non riuscito: ', 'Save failed: ') + String(why) };
  }
}

export async function loadClusterButtons(): Promise<FileResult | null> {
  const folder = await macroFolder();
  const path = await chooseOneFile(pickText('Carica i tasti del cluster', 'Load cluster buttons'), FILTERS, folder ?? undefined);
  if (!path) return null;
  try {
    const macros = readButtonsFile(await readFileText(path));
    settingsStore.setCluster({ macros });
    return { ok: true, text: pickText('Caricato: ', 'Loaded: ') + baseName(path) };
  } catch (why) {
    return { ok: false, text: pickText('Caricamento non riuscito: ', 'Load failed: ') + String(why) };
  }
}
