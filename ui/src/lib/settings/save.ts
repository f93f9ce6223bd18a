// The stored form of the settings: exactly 45 keys in a fixed order. The cluster password never
// goes into the file (the credential store keeps it).

import type { Settings } from './defaults';

export function storedObject(s: Settings): Record<string, unknown> {
  return {
    myCall: s.myCall,
    myName: s.myName,
    myQth: s.myQth,
    myGrid: s.myGrid,
    scpPath: s.scpPath,
    decodeHistoryLines: s.decodeHistoryLines,
    tciUrl: s.tciUrl,
    fonts: s.fonts,
    squelch: s.squelch,
    sqRev: 2,
    logFreqMode: s.logFreqMode,
    operators: s.operators,
    activeOperatorId: s.activeOperatorId,
    udpEnabled: s.udpEnabled,
    udpHost: s.udpHost,
    udpPort: s.udpPort,
    udpFormat: s.udpFormat,
    udpLive: s.udpLive,
    rxMode: s.rxMode,
    checkUpdates: s.checkUpdates,
    onTop: s.onTop,
    spotAllCalls: s.spotAllCalls,
    txLevel: s.txLevel,
    txDelay: s.txDelay,
    ctrlFkeys: s.ctrlFkeys,
    autoCqKey: s.autoCqKey,
    cluster: { ...s.cluster, password: '' },
    activeContest: s.activeContest,
    contestFiles: s.contestFiles,
    contestColumns: s.contestColumns,
    namesFile: s.namesFile,
    autoCqSec: s.autoCqSec,
    fkeysGlobal: s.fkeysGlobal,
    exch: s.exch,
    exchFix: s.exchFix,
    logCols: s.logCols,
    logColSet: s.logColSet,
    logColSets: s.logColSets,
    adifFolder: s.adifFolder,
    recFolder: s.recFolder,
    nb: s.nb,
    notch: s.notch,
    offsetAuto: s.offsetAuto,
    diglOffsetHz: s.offsetHz,
    skimSegs: s.skimSegs,
  };
}

export function storedText(s: Settings): string {
  return JSON.stringify(storedObject(s));
}
