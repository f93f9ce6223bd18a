// Stand-in for the logger link until the ADIF and UDP front end lands. The main window hands it the
// live status on every change, ticks it every 15 s and asks for the ADIF copy of the open log; the
// entry form hands it every logged QSO. The real store replaces this file and keeps these members.

import type { LiveStatus, QsoLike } from './storeTypes';

export class LoggerLinkStore {
  /** A QSO just logged from the entry form (sent over UDP when that output is on). */
  sendUdp(_qso: QsoLike): void {}
  pushLive(_status: LiveStatus): void {}
  tickLive(): void {}
  scheduleAdif(_logName: string, _qsos: readonly QsoLike[]): void {}
}

export const loggerLinkStore = new LoggerLinkStore();
