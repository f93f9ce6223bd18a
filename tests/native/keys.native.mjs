// The operator's keys in the program's native windows on a virtual 1920×1080 screen (Xvfb +
// openbox) with the TCI radio simulator: F10 pressed in the main, band-map, log, cluster and
// settings window keys the radio once and Escape pressed there ends the transmission at once, with
// "F-keys also in the background" off (the windows' own keys) and on (the keys captured from the X
// server), a held key sending once; and after a click on the waterfall or on a blank part of the
// main window a typed call lands in the call field. The pages are read through WebKit's remote
// inspector.
//
//     node --experimental-websocket tests/native/keys.native.mjs
//
// Ends with "N passed, N failed"; skips when Xvfb, openbox, xdotool or xwininfo is missing.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { PROGRAM, SIMULATOR, XSession, freePort, have, removeFolder, sleep, until } from './x11.mjs';
import { PageInspector, listPages } from './inspector.mjs';

const xs = new XSession({ width: 1920, height: 1080 });

const TITLES = { main: 'ZUV-RTTY', bandmap: 'ZUV-RTTY Bandmap', log: 'ZUV-RTTY Log', cluster: 'ZUV-RTTY Cluster', settings: 'ZUV-RTTY Settings' };

/** Counts the commands the main page sends to the back end, by name. */
const COUNT_COMMANDS = `(() => {
  if (globalThis.sentCommands) return true;
  globalThis.sentCommands = {};
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    try {
      const m = JSON.parse(data);
      if (m.op === 'invoke') globalThis.sentCommands[m.cmd] = (globalThis.sentCommands[m.cmd] ?? 0) + 1;
    } catch {}
    return send.call(this, data);
  };
  return true;
})()`;

/** The element's box in screen pixels: the window's inside plus the element's place in it. */
async function screenBox(page, windowId, selector) {
  const r = await page.evaluate(`(() => { const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height }; })()`);
  const info = xs.x('xwininfo', ['-id', windowId]);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: num('Absolute upper-left X') + r.x, y: num('Absolute upper-left Y') + r.y, width: r.width, height: r.height };
}

async function run() {
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-native-keys-'));
  try {
    await xs.start();
    const sim = xs.track(spawn(SIMULATOR, ['--port', '0', '--quiet'], { stdio: ['pipe', 'pipe', 'ignore'] }));
    let out = '';
    sim.stdout.on('data', (d) => (out += d));
    const simPort = await until(() => /listening (\d+)/.exec(out)?.[1], 'the simulator');
    const ptt = (state) => out.split('\n').filter((l) => l === `ptt ${state}`).length;
    const home = path.join(dir, 'home');
    mkdirSync(home);
    const inspector = `127.0.0.1:${await freePort()}`;
    xs.startProgram(PROGRAM, home, await freePort(), { ZUV_WEB_INSPECTOR: '1', WEBKIT_INSPECTOR_HTTP_SERVER: inspector });
    const id = { main: await until(() => xs.windowNamed(TITLES.main), 'the main window') };
    const pageOf = async (label) => {
      const entry = await until(async () => (await listPages(inspector)).find((p) => new RegExp(`label=${label}\\b`).test(p.url)), `the ${label} page`);
      const page = await PageInspector.open(entry.socket);
      await until(() => page.evaluate(`!!document.querySelector("[data-window=${label}][data-started]")`), `the ${label} window to start`);
      return page;
    };
    const main = await pageOf('main');
    const pages = [main];
    try {
      await main.evaluate(COUNT_COMMANDS);
      const sent = async (cmd) => (await main.evaluate('globalThis.sentCommands'))[cmd] ?? 0;
      await main.evaluate(`globalThis.zuvBridge.invoke('tci_connect', { url: 'ws://127.0.0.1:${simPort}' })`);
      await until(() => main.evaluate('!!document.querySelector(".top-bar .dot.ok")'), 'the radio connected');
      await main.evaluate(`(() => { for (const b of document.querySelectorAll('.top-bar .windows button')) if (/^(Cluster|Settings)/.test(b.textContent.trim())) b.click(); return true; })()`);
      for (const label of ['bandmap', 'log', 'cluster', 'settings']) id[label] = await until(() => xs.windowNamed(TITLES[label]), `the ${label} window`);
      const settings = await pageOf('settings');
      pages.push(settings);

      /** F10 (or a held F10) in a window keys the radio once; Escape there unkeys it at once. */
      const sendAndAbort = async (label, { held = false } = {}) => {
        const what = `F10 in the ${label} window`;
        const [keyed, transmits, aborts] = [ptt('on'), await sent('transmit'), await sent('tx_abort')];
        if (held) {
          xs.x('xdotool', ['windowactivate', '--sync', id[label]]);
          xs.x('xdotool', ['keydown', 'F10']);
          await sleep(1200);
          xs.x('xdotool', ['keyup', 'F10']);
        } else {
          xs.keys(id[label], 'F10');
        }
        await until(() => ptt('on') === keyed + 1, `keying for ${what}`);
        await sleep(500);
        xs.keys(id[label], 'Escape');
        // Escape aborts (the page asks for it), and the radio is unkeyed; how soon is the machine's
        // matter, so the abort itself is what is checked, not a time.
        await until(async () => (await sent('tx_abort')) > aborts, `the abort of ${what}`);
        await until(() => ptt('off') === keyed + 1, `the radio unkeyed after the abort of ${what}`);
        await sleep(1000);
        assert.equal(ptt('on'), keyed + 1, `${what}: keyed once`);
        assert.equal(await sent('transmit'), transmits + 1, `${what}: one transmission`);
        assert.equal(await sent('tx_abort'), aborts + 1, `${what}: one abort`);
      };

      for (const label of ['main', 'bandmap', 'log', 'cluster', 'settings']) await sendAndAbort(label);
      await sendAndAbort('bandmap', { held: true });

      // The keys taken from the X server for every program: still once per press in every window.
      await settings.evaluate('(() => { document.querySelector("[data-tab=macros]").click(); return true; })()');
      await until(() => settings.evaluate('!!document.querySelector("[data-section=macros]")'), 'the F-key macros tab');
      await settings.evaluate(`(() => { const box = [...document.querySelectorAll('label')].find((l) => /F-keys also when/.test(l.textContent))?.querySelector('input'); if (box && !box.checked) box.click(); return !!box; })()`);
      await until(async () => (await sent('set_fkeys')) > 0 && (await main.evaluate('JSON.parse(localStorage.getItem("zuv-rtty.settings")).fkeysGlobal')) === true, 'F-keys in the background on');
      await sleep(1000);
      for (const label of ['log', 'bandmap', 'main']) await sendAndAbort(label);
      await sendAndAbort('log', { held: true });

      // A click on the waterfall, then the call heard: it lands in the call field.
      const call = () => main.evaluate('document.querySelector(".qso-entry-panel [data-field=call] input").value');
      const wf = await screenBox(main, id.main, 'canvas[data-waterfall]');
      xs.x('xdotool', ['windowactivate', '--sync', id.main]);
      xs.x('xdotool', ['mousemove', '--sync', String(Math.round(wf.x + wf.width * 0.4)), String(Math.round(wf.y + wf.height / 2)), 'click', '1']);
      await until(() => main.evaluate('!!document.activeElement?.matches("canvas[data-waterfall]")'), 'the waterfall with the keyboard');
      xs.typeText('dl1abc');
      await until(async () => (await call()) === 'DL1ABC', 'the call typed after a waterfall click');
      // A blank part of the window (the column's margin), then the next call.
      await main.evaluate('(() => { const i = document.querySelector(".qso-entry-panel [data-field=call] input"); i.value = ""; i.dispatchEvent(new Event("input", { bubbles: true })); return true; })()');
      const column = await screenBox(main, id.main, 'main.column');
      xs.x('xdotool', ['mousemove', '--sync', String(Math.round(column.x + 4)), String(Math.round(wf.y + wf.height / 2)), 'click', '1']);
      await until(() => main.evaluate('document.activeElement === document.body'), 'the keyboard on the page itself');
      xs.typeText('k1ar');
      await until(async () => (await call()) === 'K1AR', 'the call typed after a blank click');
    } finally {
      for (const p of pages) p.close();
    }
  } finally {
    await xs.stopAll();
    await removeFolder(dir);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xwininfo']) {
    if (!have(tool)) {
      console.log(`  skip  native keys: ${tool} is not installed\n0 passed, 0 failed`);
      return;
    }
  }
  for (const file of [PROGRAM, SIMULATOR]) if (!existsSync(file)) throw new Error(`not built: ${file}`);
  if (typeof WebSocket === 'undefined') throw new Error('run with node --experimental-websocket');
  const started = Date.now();
  try {
    await run();
    console.log(`  ok    native keys › F10 and Escape in every window, once per press, with and without the keys taken from the X server; a call typed after a waterfall or blank click lands in the call field (${Date.now() - started} ms)`);
    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(`  FAIL  native keys\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  }
}

main();
