// Windows nobody can see draw nothing: on a virtual 1366×768 screen with openbox, the main window
// receiving from the TCI simulator counts as hidden for its page (document.hidden, no waterfall
// rows drawn) while it is minimised and while the log window covers it whole; shown again, it
// draws the rows that came meanwhile and the keyboard reaches it at once. Hidden, the page keeps
// working: its timers keep their pace (AFC, AUTO CQ, the radio's spots run on them) and the AFC
// pulls the receive mark onto the station. The pages are read through WebKit's remote inspector.
//
//     node --experimental-websocket tests/native/hidden.native.mjs
//
// Ends with "N passed, N failed"; skips when Xvfb, openbox, xdotool or minimodem is missing.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { PROGRAM, SIMULATOR, XSession, fileTail, freePort, have, removeFolder, sleep, until } from './x11.mjs';
import { PageInspector, listPages } from './inspector.mjs';

const xs = new XSession({ width: 1366, height: 768 });

const STATE = `(() => ({
  hidden: document.hidden,
  focused: document.hasFocus(),
  rows: Number(document.querySelector('canvas[data-waterfall]')?.dataset.rows ?? 0),
  ticks: globalThis.paceTicks ?? 0,
  mark: Number(document.querySelector('.scope .mark')?.textContent ?? NaN),
}))()`;
/** A timer of the page every 50 ms, counted (WebKit would hold a hidden page's timers to one a second). */
const PACE = `(() => { if (!globalThis.paceTicks) { globalThis.paceTicks = 1; setInterval(() => globalThis.paceTicks++, 50); } return true; })()`;
/** The station's mark tone in the recording. */
const STATION_MARK = 2125;

let programLog = null;

async function run() {
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-native-hidden-'));
  try {
    writeFileSync(path.join(dir, 'text.txt'), 'CQ TEST DE IK2XYZ IK2XYZ PSE K\n'.repeat(4));
    execFileSync('sh', ['-c', 'minimodem --tx rtty -M 2125 -S 2295 -R 48000 --float-samples -f band.wav < text.txt'], { cwd: dir });
    await xs.start();
    const sim = xs.track(spawn(SIMULATOR, ['--port', '0', '--rx-wav', path.join(dir, 'band.wav'), '--quiet'], { stdio: ['pipe', 'pipe', 'ignore'] }));
    let out = '';
    sim.stdout.on('data', (d) => (out += d));
    const simPort = await until(() => /listening (\d+)/.exec(out)?.[1], 'the simulator');
    const home = path.join(dir, 'home');
    mkdirSync(home);
    const inspector = `127.0.0.1:${await freePort()}`;
    programLog = path.join(dir, 'program.log');
    xs.startProgram(PROGRAM, home, await freePort(), { ZUV_WEB_INSPECTOR: '1', WEBKIT_INSPECTOR_HTTP_SERVER: inspector, SPDLOG_LEVEL: 'info' }, { stderr: programLog });
    const main = await until(() => xs.windowNamed('ZUV-RTTY'), 'the main window');
    const log = await until(() => xs.windowNamed('ZUV-RTTY Log'), 'the log window');
    const entry = await until(async () => (await listPages(inspector)).find((p) => /label=main/.test(p.url)), 'the main page');
    const page = await PageInspector.open(entry.socket);
    try {
      await until(() => page.evaluate('!!document.querySelector("[data-window=main][data-started]")'), 'the main window to start');
      await page.evaluate(`globalThis.zuvBridge.invoke('tci_connect', { url: 'ws://127.0.0.1:${simPort}' })`);
      await until(async () => (await page.evaluate(STATE)).rows > 10, 'waterfall rows', 30_000);
      const state = () => page.evaluate(STATE);
      assert.equal((await state()).hidden, false);

      await page.evaluate(PACE);
      /** Ticks or unticks AFC as a click would; true once the box shows the wanted state. */
      const setAfc = (on) =>
        page.evaluate(`(() => {
          const afc = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'AFC')?.querySelector('input');
          if (afc && afc.checked !== ${on}) afc.click();
          return afc?.checked === ${on};
        })()`);
      /** Five nudges up, 25 Hz off the station. */
      const nudgeUp = () =>
        page.evaluate(`(() => {
          const up = document.querySelectorAll('.scope .nudge button')[1];
          for (let i = 0; i < 5; i++) up.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
          return true;
        })()`);
      assert.ok(await setAfc(true), 'the AFC box');
      /** Waits for the mark to pass `ok`; a failure names the marks seen and whether the AFC was ticked. */
      const markUntil = async (ok, what) => {
        const seen = [];
        try {
          await until(async () => {
            const m = (await state()).mark;
            if (seen.at(-1) !== m) seen.push(m);
            return ok(m);
          }, what, 20_000);
        } catch (e) {
          const afcOn = await page.evaluate(`[...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'AFC')?.querySelector('input')?.checked`);
          throw new Error(`${e.message}: marks seen ${seen.join(', ')}; AFC box ${afcOn ? 'ticked' : 'not ticked'}`);
        }
      };

      const drawsNothing = async (what) => {
        await until(async () => (await state()).hidden, `the page hidden while ${what}`);
        // The counters on the canvas follow the drawing every half second.
        await sleep(700);
        const before = await state();
        await sleep(3000);
        const after = await state();
        assert.equal(after.rows, before.rows, `rows drawn while ${what}`);
        // 60 ticks at 50 ms on an idle machine (about 40 on a busy 2-core one); held to one a
        // second there would be three or four.
        assert.ok(after.ticks - before.ticks >= 10, `page timer ticks in 3 s while ${what}: ${after.ticks - before.ticks}`);
        // The mark moved off the station with the AFC off (an AFC tick would pull it back at once),
        // then the AFC, ticked again while hidden, brings it back on its own timer.
        // The AFC holds the mark within a few hertz of the station, not on it: the nudges count from
        // where it is.
        assert.ok(await setAfc(false), `the AFC off while ${what}`);
        const from = (await state()).mark;
        await nudgeUp();
        await markUntil((m) => m >= from + 20, `the mark moved off the station (from ${from}) while ${what}`);
        assert.ok(await setAfc(true), `the AFC on while ${what}`);
        await markUntil((m) => Math.abs(m - STATION_MARK) <= 10, `the AFC on the station while ${what}`);
        assert.ok((await state()).hidden, `the page still hidden while ${what}`);
      };
      const drawsAgain = async (what) => {
        const before = await until(async () => {
          const s = await state();
          return s.hidden ? null : s;
        }, `the page shown after ${what}`);
        await until(async () => (await state()).rows > before.rows, `rows drawn after ${what}`);
        await until(async () => (await state()).focused, `the keyboard back in the main window after ${what}`);
        // The header's frame rate while the frames held back meanwhile come in bunches: the
        // back end sends some 47 a second.
        const rates = [];
        for (let i = 0; i < 15; i++) {
          rates.push(await page.evaluate(`Number(document.querySelector('[data-fps]').dataset.fps)`));
          await sleep(200);
        }
        assert.ok(rates.every((r) => r > 40 && r < 56), `the waterfall's header after ${what}: ${rates.join(', ')} fps`);
      };

      xs.x('xdotool', ['windowminimize', '--sync', main]);
      await drawsNothing('minimised');
      xs.x('xdotool', ['windowactivate', '--sync', main]);
      await drawsAgain('minimised');

      // The log window over the whole screen, with the keyboard.
      xs.x('xdotool', ['windowactivate', '--sync', log, 'windowmove', '--sync', log, '0', '0', 'windowsize', '--sync', log, '1366', '740']);
      await drawsNothing('covered');
      xs.x('xdotool', ['windowsize', '--sync', log, '600', '200']);
      xs.x('xdotool', ['windowactivate', '--sync', main]);
      await drawsAgain('covered');

      // Typing reaches the page: Ctrl+W puts the cursor in the call field.
      xs.keys(main, 'ctrl+w');
      xs.typeText('k1abc');
      await until(() => page.evaluate('document.activeElement?.value === "K1ABC"'), 'the typed call in the entry');
    } finally {
      page.close();
    }
  } catch (e) {
    const tail = programLog ? fileTail(programLog) : '';
    if (tail) e.stack = `${e.stack ?? e}\nprogram's log:\n${tail}`;
    throw e;
  } finally {
    await xs.stopAll();
    await removeFolder(dir);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xprop', 'minimodem']) {
    if (!have(tool)) {
      console.log(`  skip  hidden windows: ${tool} is not installed\n0 passed, 0 failed`);
      return;
    }
  }
  for (const file of [PROGRAM, SIMULATOR]) if (!existsSync(file)) throw new Error(`not built: ${file}`);
  if (typeof WebSocket === 'undefined') throw new Error('run with node --experimental-websocket');
  const started = Date.now();
  try {
    await run();
    console.log(`  ok    hidden windows › minimised or covered, the main window draws nothing but keeps its timers and AFC; shown again, it catches up and takes the keys (${Date.now() - started} ms)`);
    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(`  FAIL  hidden windows\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  }
}

main();
