import { describe, expect, it } from 'vitest';
import { callFault } from './callShape';

describe('what can be a call', () => {
  // Real calls of every shape: none may be refused.
  it.each([
    'K1AR',
    'DL1ABC',
    'DL/K1AR/P',
    'K1AR/7',
    'KH6/W1AW',
    'W1AW/KH6',
    'VP2E/K1AR',
    'K1AR/MM2',
    'K1AR/QRP',
    '3DA0XX',
    '4U1ITU',
    '4U1UN',
    '2E0ABC',
    '1A0KM',
    '9A1000A',
    'OP2000',
    'LZ1300BG',
    'E2018SR',
    'VK100ANZAC',
    '3D20CR',
    'VP2MXX',
    'T32AZ',
    'A61BK',
    'K1A2B',
    'RAEM',
    'S50A',
    'B7P',
  ])('%s can be a call', (call) => expect(callFault(call)).toBeNull());

  // A call with a frequency, a report or a serial typed after it, and other texts no call has.
  it.each([
    ['K1AR7045000', 'digits'],
    ['K1AR14080', 'digits'],
    ['12345A', 'digits'],
    ['K1AR7045', 'tail'],
    ['K1AR599', 'tail'],
    ['K1AR123', 'tail'],
    ['DL/K1AR599', 'tail'],
    ['3DA0XX1', 'tail'],
    ['K1AR/', 'slash'],
    ['/K1AR', 'slash'],
    ['DL//K1AR', 'slash'],
    ['1/2', 'letter'],
    ['599', 'letter'],
    ['K1', 'short'],
    ['', 'short'],
  ])('%s cannot be a call: %s', (call, fault) => expect(callFault(call)).toBe(fault));
});
