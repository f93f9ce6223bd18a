import { describe, expect, it } from 'vitest';
import { installerHost, progressLine, progressPercent, releaseNotes, updatePageText } from './figures';

describe('update figures', () => {
  it.each([
    [3145728, 10485760, '3.0 / 10.0 MB · 30%'],
    [0, 10485760, '0.0 / 10.0 MB · 0%'],
    [10485760, 10485760, '10.0 / 10.0 MB · 100%'],
    [12000000, 10485760, '11.4 / 10.0 MB · 100%'],
    [5000000, 0, '4.8 / 0.0 MB · 0%'],
  ])('%d of %d bytes reads %s', (done, total, line) => expect(progressLine(done, total)).toBe(line));

  it('rounds the percent and caps it at 100', () => {
    expect(progressPercent(1, 3)).toBe(33);
    expect(progressPercent(2, 3)).toBe(67);
    expect(progressPercent(5, 4)).toBe(100);
  });

  it.each([
    ['Better decoding', 'Decodifica migliore', 'Better decoding\n\nDecodifica migliore'],
    ['Better decoding\n', ' \n\t', 'Better decoding'],
    ['  ', 'Solo italiano', 'Solo italiano'],
    ['', '   ', ''],
  ])('notes %j and %j show %j', (notesEn, notesIt, shown) => expect(releaseNotes({ notesEn, notesIt })).toBe(shown));

  it('names hosts without a scheme', () => {
    expect(updatePageText('https://zuv-rtty.example.org')).toBe('zuv-rtty.example.org/dozuvoz/');
    expect(installerHost({ url: 'https://files.example.net:8443/ZUV-RTTY_2.2.0_linux-x64.tar.gz' }, null)).toBe('files.example.net:8443');
    expect(installerHost(null, 'https://zuv-rtty.example.org')).toBe('zuv-rtty.example.org');
    expect(installerHost(null, null)).toBe('…');
    expect(updatePageText(null)).toBe('…');
  });
});
