// The contest log in the program's native windows on a virtual 1920×1080 screen (Xvfb + openbox):
// a log on disk opened at start, a call typed into the entry form with the keyboard, the log
// window's tiles and last QSOs for it, the QSO logged with Enter and its name set through the
// quick edit (Ctrl+Q, Tab) — in English and in Italian. Screenshots of the main window (entry
// area), the log window and the quick edit go to $ZUV_BUILD_DIR/screenshots (look at them).
//
//     node tests/native/log.native.mjs
//
// Ends with "N passed, N failed"; skips when Xvfb, openbox, xdotool or ffmpeg is missing.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { PROGRAM, SHOTS, XSession, freePort, removeFolder, have, sleep, until } from './x11.mjs';

const LOG_ID = 'log-1792220000000';

/** A log of 40 QSOs, DL1ABC among them on 20 m (twice) and 40 m. */
function seedLog(home) {
  const dir = path.join(home, '.local/share/zuv-rtty/logs');
  mkdirSync(dir, { recursive: true });
  const meta = { id: LOG_ID, name: 'CQ WW RTTY', contestId: 'general', setupId: '', created: 1792220000000 };
  writeFileSync(path.join(dir, 'index.json'), JSON.stringify({ active: LOG_ID, logs: [meta] }, null, 2));
  const calls = ['K1ABC', 'W2XYZ', 'DL1ABC', 'I2XYZ', 'G4ABC', 'JA1ZZZ', 'VK2ABC', 'PY2XX'];
  const names = ['JOHN', 'BOB', 'HANS', 'MARIO', 'PETER', 'TARO', 'BRUCE', 'JOAO'];
  const qsos = Array.from({ length: 40 }, (_, i) => {
    const c = i % 8;
    const on40 = i === 10;
    return {
      id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
      ts: Date.UTC(2026, 9, 24, 12, 0, 0) + i * 97_000,
      call: calls[c],
      freqHz: on40 ? 7_042_500 : 14_080_000 + i * 500,
      band: on40 ? '40m' : '20m',
      mode: 'RTTY',
      rstSent: '599',
      rstRcvd: '599',
      exchSent: String(i + 1).padStart(3, '0'),
      exchRcvd: String(100 + i * 7),
      serialSent: i + 1,
      name: names[c],
      ...(c === 2 ? { qth: 'BERLIN', grid: 'JO62QM' } : {}),
      ...(i % 9 === 0 ? { note: 'good copy' } : {}),
      operator: 'IK2ABC',
    };
  });
  writeFileSync(path.join(dir, `${LOG_ID}.json`), JSON.stringify(qsos));
  return path.join(dir, `${LOG_ID}.json`);
}

async function run(screen, lang) {
  const home = mkdtempSync(path.join(tmpdir(), 'zuv-native-log-'));
  try {
    const file = seedLog(home);
    const program = screen.startProgram(PROGRAM, home, await freePort());
    const main = await until(() => screen.windowNamed('ZUV-RTTY'), 'the main window');
    const log = await until(() => screen.windowNamed('ZUV-RTTY Log'), 'the log window');
    await sleep(2000);
    // Tall enough for the frame's stand-ins above and below the entry form.
    screen.x('xdotool', ['windowsize', main, '1500', '1030']);
    await sleep(500);
    // Italian from the top bar's IT button, the seventh control that takes the focus.
    if (lang === 'it') screen.keys(main, ...Array(7).fill('Tab'), 'space');

    // Ctrl+W clears the form and puts the cursor in the call field.
    screen.keys(main, 'ctrl+w');
    screen.typeText('dl1abc');
    await sleep(1000);
    await screen.raise(main);
    await screen.screenshot(main, `native-entry-${lang}.png`);
    await screen.raise(log);
    await screen.screenshot(log, `native-log-${lang}.png`);

    screen.keys(main, 'Return');
    await until(() => {
      const qsos = JSON.parse(readFileSync(file, 'utf8'));
      return qsos.length === 41 && qsos[40].call === 'DL1ABC';
    }, 'the QSO in the log file');

    // Ctrl+Q opens the latest QSO's call; Tab switches to its name.
    screen.keys(main, 'ctrl+q', 'Tab');
    screen.typeText('hans');
    await sleep(500);
    await screen.raise(main);
    await screen.screenshot(main, `native-quickedit-${lang}.png`);
    screen.keys(main, 'Return');
    await until(() => JSON.parse(readFileSync(file, 'utf8'))[40].name === 'HANS', 'the name in the log file');
    await screen.stop(program);
  } finally {
    await removeFolder(home);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xwininfo', 'xprop', 'ffmpeg']) {
    if (!have(tool)) {
      console.log(`  skip  native log: ${tool} is not installed\n0 passed, 0 failed`);
      return;
    }
  }
  if (!existsSync(PROGRAM)) throw new Error(`program not built: ${PROGRAM}`);
  const started = Date.now();
  const screen = new XSession({ width: 1920, height: 1080 });
  try {
    await screen.start();
    await run(screen, 'en');
    await run(screen, 'it');
    console.log(`  ok    native log › entry form, log window and quick edit with the keyboard, both languages (${Date.now() - started} ms)`);
    console.log(`        screenshots in ${SHOTS}`);
    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(`  FAIL  native log\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  } finally {
    await screen.stopAll();
  }
}

main();
