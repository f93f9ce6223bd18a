// The program's native windows on a virtual 1366×728 screen with a window manager (Xvfb + openbox):
// first-start placements, titles and minimum sizes of the main and settings windows, fonts from
// the settings, both languages, and what a restart remembers. Then the first start on a 1366×768
// laptop screen and on a 1920×1080 screen, in both languages: the main window whole (the log window
// below it, the band map beside it) with its F-keys drawn. Screenshots of the windows and of the
// whole screens go to $ZUV_BUILD_DIR/screenshots (look at them). On the laptop screens the log
// window sits below the main window without covering it, also once it has the keyboard, and shows
// its five newest QSOs; the receive panes keep five lines, every filter width can be clicked and
// the top bar keeps one row, in both languages (the pages read through WebKit's remote inspector).
//
//     node tests/native/frame.native.mjs
//
// Ends with "N passed, N failed" like the browser tests; skips when Xvfb, openbox or xdotool is missing.

import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { PROGRAM, SHOTS, XSession, freePort, removeFolder, have, settles, sleep, until } from './x11.mjs';
import { PageInspector, listPages } from './inspector.mjs';

const SCREEN = { width: 1366, height: 728 };

const xs = new XSession(SCREEN, SHOTS);
const x = (tool, args) => xs.x(tool, args);
const windowNamed = (title) => xs.windowNamed(title);
const geometryOf = (id) => xs.geometryOf(id);
const keys = (id, ...list) => xs.keys(id, ...list);
const typeText = (text) => xs.typeText(text);
const screenshot = (id, name) => xs.screenshot(id, name);
const stop = (child) => xs.stop(child);
const startDisplay = () => xs.start();
const startProgram = (home, port, extra = {}) => xs.startProgram(PROGRAM, home, port, extra);

async function run() {
  mkdirSync(SHOTS, { recursive: true });
  await startDisplay();
  const home = mkdtempSync(path.join(tmpdir(), 'zuv-native-home-'));
  const port = await freePort();
  try {
    // First start: the main window, the band map and the log window on their places. The log
    // window's page is read through the inspector: it keeps the window's place.
    const inspector = `127.0.0.1:${await freePort()}`;
    let program = startProgram(home, port, { ZUV_WEB_INSPECTOR: '1', WEBKIT_INSPECTOR_HTTP_SERVER: inspector });
    const main = await until(() => windowNamed('ZUV-RTTY'), 'the main window', 45_000);
    const bandmap = await until(() => windowNamed('ZUV-RTTY Bandmap'), 'the band map', 45_000);
    let log = await until(() => windowNamed('ZUV-RTTY Log'), 'the log window', 45_000);
    // The window manager places each window a moment after it appears.
    const m = await settles(() => {
      const m = geometryOf(main);
      assert.deepEqual(m.min, [880, 440], 'main window minimum size');
      assert.deepEqual([m.x, m.y], [0, 0], 'main window position');
      assert.equal(m.width, 1016 - m.frame.width, 'main window width');
      // Two thirds of the screen are too little for the main window: the log window keeps its
      // minimum height at the screen's bottom and the main window ends where it begins.
      assert.equal(m.height, 489 - m.frame.height, 'main window height');
      return m;
    });
    await settles(() => {
      const b = geometryOf(bandmap);
      assert.deepEqual([b.x, b.y, b.width, b.height, ...b.min], [1016, 0, 334, 689, 220, 260], 'band map');
    });
    await settles(() => {
      const l = geometryOf(log);
      assert.deepEqual([l.x, l.y, l.width, l.height, ...l.min], [0, 489, 1000, 200, 560, 200], 'log window');
    });
    await assertMainWhole(xs, main, log, '1366x728');
    // The window manager keeps the main window at its minimum size.
    x('xdotool', ['windowsize', main, '500', '300']);
    await settles(() => assert.deepEqual([geometryOf(main).width, geometryOf(main).height], [880, 440], 'main window resized below its minimum'));
    x('xdotool', ['windowsize', main, String(m.width), String(m.height)]);
    await settles(() => assert.deepEqual([geometryOf(main).width, geometryOf(main).height], [m.width, m.height], 'main window back to its size'));

    // The top bar's Settings button (the sixth control that takes the focus) opens the settings window.
    keys(main, ...Array(6).fill('Tab'), 'space');
    const settings = await until(() => windowNamed('ZUV-RTTY Settings'), 'the settings window');
    await settles(() => {
      const s = geometryOf(settings);
      assert.deepEqual([s.x, s.y, s.width, s.height, ...s.min], [183, 40, 1000, 648, 700, 460], 'settings window');
    });
    x('xdotool', ['windowsize', settings, '300', '200']);
    await settles(() => assert.deepEqual([geometryOf(settings).width, geometryOf(settings).height], [700, 460], 'settings window below its minimum'));
    x('xdotool', ['windowsize', settings, '1000', '648']);
    await settles(() => assert.deepEqual([geometryOf(settings).width, geometryOf(settings).height], [1000, 648], 'settings window back to its size'));

    // Display tab (the ninth tab): decoder text 22 px with slashed zero, entry text 24 px.
    keys(settings, ...Array(9).fill('Tab'), 'space', 'Tab', 'Tab', 'Tab', 'Tab');
    typeText('22');
    keys(settings, 'Tab', 'space', 'Tab', 'Tab');
    typeText('24');
    keys(settings, 'Tab');
    await sleep(800);
    await screenshot(main, 'native-main-en.png');
    await screenshot(settings, 'native-settings-en.png');

    // Italian from the top bar's IT button, right after the Settings button that still has the focus.
    keys(main, 'Tab', 'space');
    await sleep(1000);
    await screenshot(main, 'native-main-it.png');
    await screenshot(settings, 'native-settings-it.png');
    // With the larger fonts the receive panes give up lines before the QSO entry and the F-keys
    // give up their place.
    // (The settings window, in front of the main window, is set aside for the look.)
    x('xdotool', ['windowminimize', '--sync', settings]);
    await xs.raise(main);
    await xs.screenshotScreen('native-screen-1366x728-larger-fonts.png');
    await assertMainWhole(xs, main, log, '1366x728 with the larger fonts');
    x('xdotool', ['windowactivate', '--sync', settings]);

    // Move and size the log window; a restart puts it back there and reopens the settings window,
    // now with its Italian title.
    x('xdotool', ['windowmove', log, '200', '300']);
    await sleep(300);
    x('xdotool', ['windowsize', log, '700', '250']);
    // The stop comes once the log window's page has kept its new place (on a busy machine a while
    // after the window manager moved it).
    const found = await until(async () => (await listPages(inspector)).find((p) => /label=log\b/.test(p.url)), 'the log page', 45_000);
    const logPage = await PageInspector.open(found.socket);
    try {
      const kept = `(() => { const g = JSON.parse(localStorage.getItem('zuv-rtty.logGeom') ?? '{}'); return [g.x, g.y, g.width, g.height].join(); })()`;
      await until(async () => (await logPage.evaluate(kept)) === '200,300,700,250', "the log window's new place kept", 45_000);
    } finally {
      logPage.close();
    }
    await stop(program);
    program = startProgram(home, port);
    log = await until(() => windowNamed('ZUV-RTTY Log'), 'the log window after the restart');
    const again = await until(() => windowNamed('ZUV-RTTY Impostazioni'), 'the settings window after the restart');
    await until(() => windowNamed('ZUV-RTTY'), 'the main window after the restart');
    await settles(() => {
      const l2 = geometryOf(log);
      assert.deepEqual([l2.x, l2.y, l2.width, l2.height], [200, 300, 700, 250], 'log window after the restart');
    });
    // Four pages start at once: on a busy machine the settings page draws its dark theme a while later.
    await until(() => darkPixels(xs.pixels(again)) > 100_000, 'the settings window drawn after the restart', 45_000);
    await screenshot(again, 'native-settings-it-restart.png');
    await stop(program);
  } finally {
    await removeFolder(home);
  }
}

/** Pixels of the dark theme: a page that has drawn itself (an empty window is light grey). */
function darkPixels({ data }) {
  let n = 0;
  for (let i = 0; i < data.length; i += 3) if (data[i] < 60 && data[i + 1] < 60 && data[i + 2] < 60) n++;
  return n;
}

/**
 * The green border of TX ON, told by its hue (a column drawn smaller blends its edges with the
 * dark background: at 0.6 the border's lowest row is no brighter than 27, 52, 44).
 */
const txOnGreen = (r, g, b) => g >= 45 && g - r >= 20 && g - b >= 6;

/**
 * Whether the F-key row is drawn whole at the window's bottom: a row of TX ON's green border among
 * the lowest 80 rows (its bottom edge), and no green at all in the lowest 4 (a row cut off by the
 * window's edge would run its side borders down to it).
 */
function fkeysWholeAtBottom({ data, width, height }) {
  const greenIn = (y) => {
    let n = 0;
    for (let i = y * width * 3, end = i + width * 3; i < end; i += 3) if (txOnGreen(data[i], data[i + 1], data[i + 2])) n++;
    return n;
  };
  let edge = false;
  for (let y = Math.max(0, height - 80); y < height - 4; y++) if (greenIn(y) >= 40) edge = true;
  for (let y = height - 4; y < height; y++) if (greenIn(y) > 0) return false;
  return edge;
}

/**
 * The main window is in front of the log window and its F-key row (its last part) is drawn whole
 * at its bottom, where the screen shows it.
 */
async function assertMainWhole(session, main, log, what) {
  assert.ok(session.above(main, log), `${what}: the log window is in front of the main window`);
  await until(
    () => {
      const px = session.pixels(main);
      return fkeysWholeAtBottom(px);
    },
    `${what}: the F-keys drawn at the main window's bottom`,
    45_000,
  );
}

/** A log of 40 QSOs on 20 m, the open one at start. */
function seedLog(home) {
  const id = 'log-1792220000000';
  const dir = path.join(home, '.local/share/zuv-rtty/logs');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'index.json'), JSON.stringify({ active: id, logs: [{ id, name: 'CQ WW RTTY', contestId: 'general', setupId: '', created: 1792220000000 }] }));
  const calls = ['K1ABC', 'W2XYZ', 'DL1ABC', 'I2XYZ', 'G4ABC', 'JA1ZZZ', 'VK2ABC', 'PY2XX'];
  const qsos = Array.from({ length: 40 }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    ts: Date.UTC(2026, 9, 24, 12, 0, 0) + i * 97_000,
    call: calls[i % 8],
    freqHz: 14_080_000 + i * 500,
    band: '20m',
    mode: 'RTTY',
    rstSent: '599',
    rstRcvd: '599',
    exchSent: String(i + 1).padStart(3, '0'),
    exchRcvd: String(100 + i * 7),
    serialSent: i + 1,
    operator: 'IK2ABC',
  }));
  writeFileSync(path.join(dir, `${id}.json`), JSON.stringify(qsos));
}

/** QSO rows of the log window drawn whole inside it. */
const LOG_ROWS = `(() => [...document.querySelectorAll('.qso-table tbody tr:not(.spacer):not(.more)')]
  .filter((r) => { const b = r.getBoundingClientRect(); return b.height > 0 && b.top >= 0 && b.bottom <= innerHeight + 0.5; }).length)()`;

/**
 * What the operator reaches in the main window: the lines of each receive pane, the filter buttons
 * whose middle is not on screen or covered, and the rows the top bar takes.
 */
const MAIN_REACH = `(() => {
  const lines = (pane) => {
    const text = document.querySelector('[data-pane=' + pane + '] .text');
    const t = getComputedStyle(text);
    return Math.floor((text.clientHeight - parseFloat(t.paddingTop) - parseFloat(t.paddingBottom) + 0.5) / parseFloat(t.lineHeight));
  };
  const unreachable = [];
  for (const b of document.querySelectorAll('[data-column] button')) {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!(r.width > 0 && r.bottom <= innerHeight && (hit === b || b.contains(hit)))) unreachable.push(b.closest('[data-column]').dataset.column + ' ' + b.textContent.trim());
  }
  const mids = [...document.querySelector('.top-bar').children].map((c) => { const r = c.getBoundingClientRect(); return Math.round((r.top + r.height / 2) / 12); });
  return { std: lines('std'), dx: lines('dx'), unreachable, barRows: new Set(mids).size };
})()`;

/**
 * First start on another screen, with a log of 40 QSOs: the default placements leave the main
 * window whole, and its F-key row (the last of its parts) is drawn where the screen shows it; the
 * log window lies below it (without covering it, also when it takes the keyboard) and shows its
 * newest QSOs. In English, then in Italian from the top bar's IT button (the seventh control that
 * takes the focus).
 */
async function firstStartOn(screen) {
  const session = new XSession(screen, SHOTS);
  const home = mkdtempSync(path.join(tmpdir(), 'zuv-native-home-'));
  const size = `${screen.width}x${screen.height}`;
  const pages = [];
  try {
    await session.start();
    seedLog(home);
    const inspector = `127.0.0.1:${await freePort()}`;
    session.startProgram(PROGRAM, home, await freePort(), { ZUV_WEB_INSPECTOR: '1', WEBKIT_INSPECTOR_HTTP_SERVER: inspector });
    const main = await until(() => session.windowNamed('ZUV-RTTY'), `the main window on ${size}`, 45_000);
    const bandmap = await until(() => session.windowNamed('ZUV-RTTY Bandmap'), `the band map on ${size}`, 45_000);
    const log = await until(() => session.windowNamed('ZUV-RTTY Log'), `the log window on ${size}`, 45_000);
    const page = async (label) => {
      const found = await until(async () => (await listPages(inspector)).find((p) => new RegExp(`label=${label}\\b`).test(p.url)), `the ${label} page on ${size}`, 45_000);
      const p = await PageInspector.open(found.socket);
      pages.push(p);
      return p;
    };
    const mainPage = await page('main');
    const logPage = await page('log');
    const what = size;
    await settles(() => {
      const m = session.geometryOf(main);
      const b = session.geometryOf(bandmap);
      const l = session.geometryOf(log);
      assert.ok(m.height >= 440 && m.width >= 880, `${what}: main window ${m.width}×${m.height}`);
      const laptop = Math.round(screen.height * 0.66) < 599;
      assert.equal(m.height, laptop ? screen.height - 239 - m.frame.height : Math.round(screen.height * 0.66) - m.frame.height, `${what}: main window height`);
      assert.ok(b.x >= m.x + m.width + m.frame.width, `${what}: the band map covers the main window`);
      // Below the main window, whole on the screen.
      assert.ok(l.y >= m.y + m.height + m.frame.height, `${what}: the log window (y ${l.y}) starts above the main window's lower edge`);
      assert.ok(l.y + l.height + l.frame.height <= screen.height, `${what}: the log window reaches below the screen`);
    });
    for (const lang of ['en', 'it']) {
      if (lang === 'it') {
        session.keys(main, ...Array(7).fill('Tab'), 'space');
        await sleep(2500);
      }
      await assertMainWhole(session, main, log, `${what} (${lang})`);
      const rows = await until(async () => {
        const n = await logPage.evaluate(LOG_ROWS);
        return n >= 5 && n;
      }, `${what} (${lang}): five QSO rows in the log window`, 20_000).catch(async () => logPage.evaluate(LOG_ROWS));
      assert.ok(rows >= 5, `${what} (${lang}): the log window shows ${rows} QSO rows`);
      const reach = await mainPage.evaluate(MAIN_REACH);
      assert.ok(reach.std >= 5 && reach.dx >= 5, `${what} (${lang}): the panes show ${reach.std} and ${reach.dx} lines`);
      assert.deepEqual(reach.unreachable, [], `${what} (${lang}): filter buttons out of reach`);
      assert.equal(reach.barRows, 1, `${what} (${lang}): the top bar wraps`);
      await session.screenshot(main, `native-main-${size}-${lang}.png`);
      await session.screenshot(log, `native-log-${size}-${lang}.png`);
      await session.screenshotScreen(`native-screen-${size}-${lang}.png`);
      // The log window takes the keyboard: the main window's F-keys stay in view.
      await session.raise(log);
      await until(() => fkeysWholeAtBottom(session.pixels(main)), `${what} (${lang}): the F-keys in view with the log window in front`, 20_000);
      await session.screenshotScreen(`native-screen-${size}-${lang}-log-in-front.png`);
      await session.raise(main);
    }
  } finally {
    for (const p of pages) p.close();
    await session.stopAll();
    await removeFolder(home);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xwininfo', 'xprop', 'ffmpeg']) {
    if (!have(tool)) {
      console.log(`  skip  native frame: ${tool} is not installed\n0 passed, 0 failed`);
      return;
    }
  }
  if (!existsSync(PROGRAM)) throw new Error(`program not built: ${PROGRAM}`);
  const started = Date.now();
  try {
    await run();
    await xs.stopAll();
    for (const screen of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) await firstStartOn(screen);
    console.log(`  ok    native frame › placements, titles, minimum sizes, fonts, languages, restart; first start on 1366×768 and 1920×1080 (${Date.now() - started} ms)`);
    console.log(`        screenshots in ${SHOTS}`);
    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(`  FAIL  native frame\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  } finally {
    await xs.stopAll();
  }
}

main();
