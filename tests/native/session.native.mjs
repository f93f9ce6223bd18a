// What the program starts ends with it, also on an X display without a desktop session (no
// session bus, as on a virtual screen or a bare X server): there a D-Bus client would make D-Bus
// start a bus for the display, and on it the accessibility bus and a keyring, which would run
// until the X server ends. The program runs on a virtual screen with openbox without a session
// bus, its main window asks for the cluster password (the credential store), the program ends, and
// nothing with its HOME or on its screen may be left but the X server and the window manager.
//
//     node --experimental-websocket tests/native/session.native.mjs
//
// Ends with "N passed, N failed"; skips when Xvfb or openbox is missing.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { PROGRAM, XSession, fileTail, freePort, have, removeFolder, until } from './x11.mjs';
import { PageInspector, listPages } from './inspector.mjs';

/** Processes other than `except` whose environment holds one of `vars` exactly: "pid command". */
function processesWith(vars, except) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n) && !except.has(n))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').some((v) => vars.includes(v))) continue;
      if (readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z')) continue;
      found.push(`${pid} ${readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim().slice(0, 160)}`);
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

async function run() {
  const xs = new XSession({ width: 1366, height: 768 });
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-native-session-'));
  try {
    await xs.start();
    const display = xs.display;
    const screenItself = new Set(xs.children.map((c) => String(c.pid)));
    const programLog = path.join(dir, 'program.log');
    const home = path.join(dir, 'home');
    mkdirSync(home);
    const inspector = `127.0.0.1:${await freePort()}`;
    const program = xs.startProgram(
      PROGRAM,
      home,
      await freePort(),
      { ZUV_WEB_INSPECTOR: '1', WEBKIT_INSPECTOR_HTTP_SERVER: inspector, SPDLOG_LEVEL: 'info' },
      { sessionBus: false, stderr: programLog },
    );
    await until(() => xs.windowNamed('ZUV-RTTY'), 'the main window');
    let pagesSeen = [];
    const entry = await until(async () => (pagesSeen = await listPages(inspector)).find((p) => /label=main/.test(p.url)), 'the main page').catch((e) => {
      throw new Error(`${e.message}; pages listed: ${JSON.stringify(pagesSeen)}; the program ${program.exitCode ?? program.signalCode ?? 'runs'}\nprogram's log:\n${fileTail(programLog, 30)}`);
    });
    const page = await PageInspector.open(entry.socket);
    try {
      await until(() => page.evaluate('!!document.querySelector("[data-window=main][data-started]")'), 'the main window to start', 45_000);
      // The credential store answers from memory: there is none to keep it in.
      const reply = await page.evaluate(`globalThis.zuvBridge.invoke('cluster_password_get')`);
      assert.deepEqual(reply, { password: '', persistent: false });
    } finally {
      page.close();
    }
    await xs.stop(program);

    const left = () => processesWith([`HOME=${home}`, `DISPLAY=${display}`], screenItself);
    // The web processes of the windows end a moment after the program.
    await until(() => left().length === 0, 'the processes of the program to end', 15_000).catch(() => {});
    assert.deepEqual(left(), [], 'processes left behind by the program');
  } finally {
    await xs.stopAll();
    await removeFolder(dir);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xprop']) {
    if (!have(tool)) {
      console.log(`  skip  session: ${tool} is not installed\n0 passed, 0 failed`);
      return;
    }
  }
  if (!existsSync(PROGRAM)) throw new Error(`not built: ${PROGRAM}`);
  if (typeof WebSocket === 'undefined') throw new Error('run with node --experimental-websocket');
  const started = Date.now();
  try {
    await run();
    console.log(`  ok    session › without a session bus the program starts no bus, accessibility bus or keyring, and leaves nothing behind (${Date.now() - started} ms)`);
    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(`  FAIL  session\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  }
}

main();
