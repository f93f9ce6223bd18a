// The figures and texts the update dialog shows: download progress, release notes and where the
// maker's update page is.

import type { UpdateInfo } from '../ipc/types';

/**
 * The maker's site as the back end knows it by default (its "update" site setting). The dialog
 * names its host; the back end's own setting decides where the program really looks.
 */
export const UPDATE_SITE = 'https://zuv-rtty.example.org';

function hostOf(address: string): string | null {
  try {
    const host = new URL(address).host;
    return host || null;
  } catch {
    return null;
  }
}

/** The update page without a scheme: "zuv-rtty.example.org/dozuvoz/". */
export function updatePageText(site = UPDATE_SITE): string {
  return `${hostOf(site) ?? site}/dozuvoz/`;
}

/** Where the offered package comes from: the installer's host, else the maker's site. */
export function installerHost(info: Pick<UpdateInfo, 'url'> | null, site = UPDATE_SITE): string {
  return (info && hostOf(info.url)) ?? hostOf(site) ?? site;
}

/** 0 to 100; 0 while the total is unknown. */
export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.min(100, Math.round((100 * done) / total)) : 0;
}

export const megabytes = (bytes: number) => (bytes / 1048576).toFixed(1);

/** "3.0 / 10.0 MB · 30%" */
export function progressLine(done: number, total: number): string {
  return `${megabytes(done)} / ${megabytes(total)} MB · ${progressPercent(done, total)}%`;
}

/** English notes, then Italian, each when it holds more than white space, a blank line between. */
export function releaseNotes(info: Pick<UpdateInfo, 'notesEn' | 'notesIt'> | null): string {
  if (!info) return '';
  return [info.notesEn, info.notesIt]
    .filter((n) => typeof n === 'string' && n.trim() !== '')
    .join('\n\n')
    .trim();
}
