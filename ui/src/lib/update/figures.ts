// The figures and texts the update dialog shows: download progress, release notes and where the
// maker's update page is. The site is the back end's "update" setting (sites.json or its default),
// so the texts name the site the program really asks; null while the back end has not said.

import type { UpdateInfo } from '../ipc/types';

function hostOf(address: string): string | null {
  try {
    const host = new URL(address).host;
    return host || null;
  } catch {
    return null;
  }
}

/** The update page without a scheme: "zuv-rtty.example.org/dozuvoz/"; "…" while the site is unknown. */
export function updatePageText(site: string | null): string {
  return site === null ? '…' : `${hostOf(site) ?? site}/dozuvoz/`;
}

/** Where the offered package comes from: the installer's host, else the maker's site. */
export function installerHost(info: Pick<UpdateInfo, 'url'> | null, site: string | null): string {
  return (info && hostOf(info.url)) ?? (site === null ? '…' : (hostOf(site) ?? site));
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
