// A second start while the program runs, on a virtual 1366×768 screen with openbox, as a desktop
// user meets it (no standard error in sight):
// - with the program's windows up, the second start brings its main window to the front (here out
//   of the minimised state) and ends with exit code 0;
// - with the port held by another program, the second start shows a dialog that names the port and
//   `--port`, in English or Italian after the locale, and ends with exit code 1 once it is closed.
// Screenshots of the dialogs go to build/screenshots.
//
//     node --experimental-websocket tests/native/second_start.native.mjs
//
// Ends with "N passed, N failed"; skips when Xvfb, openbox, xdotool or ffmpeg is missing.

import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { PROGRAM, XSession, freePort, have, removeFolder, until } from './x11.mjs';

const xs = new XSession({ width: 1366, height: 768 });

const exitOf = (child) =>
  child.exitCode !== null ? Promise.resolve(child.exitCode) : new Promise((resolve) => child.once('exit', (code) => resolve(code)));

async function withTimeout(promise, what, ms = 30_000) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function focusesTheRunningCopy(dir) {
  const home = path.join(dir, 'home');
  mkdirSync(home);
  const port = await freePort();
  xs.startProgram(PROGRAM, home, port);
  const main = await until(() => xs.windowNamed('ZUV-RTTY'), 'the main window');
  xs.x('xdotool', ['windowminimize', '--sync', main]);
  await until(() => {
    try {
      return xs.x('xdotool', ['getactivewindow']) !== main;
    } catch {
      return true;  // no window has the focus
    }
  }, 'the main window to lose the focus');
  const second = xs.startProgram(PROGRAM, home, port, {}, { stderr: path.join(dir, 'second.txt') });
  assert.equal(await withTimeout(exitOf(second), 'the second start to end'), 0);
  await until(() => {
    try {
      return xs.x('xdotool', ['getactivewindow']) === main;
    } catch {
      return false;
    }
  }, 'the main window in front with the focus');
  // Shown again, the window draws itself a moment later (on a busy machine a while later).
  await xs.screenshotScreen('second-start-focused.png');
}

async function saysThePortIsTaken(dir) {
  const holder = net.createServer();
  const port = await new Promise((resolve) => holder.listen(0, '127.0.0.1', () => resolve(holder.address().port)));
  try {
    for (const [lang, name] of [['C.UTF-8', 'en'], ['it_IT.UTF-8', 'it']]) {
      const home = path.join(dir, `home-${name}`);
      mkdirSync(home);
      const p = xs.startProgram(PROGRAM, home, port, { LANG: lang, LC_ALL: '', LC_MESSAGES: '' });
      const dialog = await until(() => xs.windowNamed('ZUV-RTTY'), 'the dialog');
      await xs.raise(dialog);
      xs.x('xdotool', ['mousemove', '0', '0']);
      await xs.screenshot(dialog, `second-start-port-taken-${name}.png`);
      assert.equal(p.exitCode, null, 'the start waits for the dialog');
      xs.keys(dialog, 'Return');
      assert.equal(await withTimeout(exitOf(p), 'the start to end with the dialog'), 1);
    }
  } finally {
    holder.close();
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xprop', 'ffmpeg']) {
    if (!have(tool)) {
      console.log(`  skip  second start: ${tool} is not installed\n0 passed, 0 failed`);
      return;
    }
  }
  if (!existsSync(PROGRAM)) throw new Error(`not built: ${PROGRAM}`);
  const cases = [
    ['the running copy brings its main window to the front', focusesTheRunningCopy],
    ['a port held by another program is named in a dialog', saysThePortIsTaken],
  ];
  let passed = 0;
  let failed = 0;
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-native-second-'));
  try {
    await xs.start();
    for (const [name, test] of cases) {
      const started = Date.now();
      try {
        await test(dir);
        console.log(`  ok    second start › ${name} (${Date.now() - started} ms)`);
        passed++;
      } catch (e) {
        console.log(`  FAIL  second start › ${name}\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
        failed++;
      }
      await xs.stopAll();
      await xs.start();
    }
  } finally {
    await xs.stopAll();
    await removeFolder(dir);
  }
  console.log(`${passed} passed, ${failed} failed`);
  if (failed) process.exitCode = 1;
}

main();
