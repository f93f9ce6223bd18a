// The program's native windows on a virtual 1366×728 screen with a window manager (Xvfb + openbox):
// first-start placements, titles and minimum sizes of the main and settings windows, fonts from
// the settings, both languages, and what a restart remembers. Screenshots of the main and settings
// windows go to $ZUV_BUILD_DIR/screenshots (look at them).
//
//     node tests/native/frame.native.mjs
//
// Ends with "N passed, N failed" like the browser tests; skips when Xvfb, openbox or xdotool is missing.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD_DIR = process.env.ZUV_BUILD_DIR || path.join(root, 'build');
const PROGRAM = path.join(BUILD_DIR, 'zuv-rtty');
const SHOTS = path.join(BUILD_DIR, 'screenshots');
const SCREEN = { width: 1366, height: 728 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const have = (tool) => {
  try {
    execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

let display = '';
const x = (tool, args) =>
  execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

async function until(check, what, timeout = 20_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The X window whose title is exactly `title`, or null. */
function windowNamed(title) {
  let ids = [];
  try {
    ids = x('xdotool', ['search', '--name', title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')]).split('\n').filter(Boolean);
  } catch {
    return null;
  }
  for (const id of ids) {
    try {
      if (x('xdotool', ['getwindowname', id]) === title) return id;
    } catch {
      // Gone meanwhile.
    }
  }
  return null;
}

/** Inner size, outer position (client position less the frame) and minimum size of a window. */
function geometryOf(id) {
  const info = x('xwininfo', ['-id', id]);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const props = x('xprop', ['-id', id, '_NET_FRAME_EXTENTS', 'WM_NORMAL_HINTS']);
  const ext = /_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/.exec(props);
  const [left, right, top, bottom] = ext ? ext.slice(1).map(Number) : [0, 0, 0, 0];
  const min = /minimum size: (\d+) by (\d+)/.exec(props);
  return {
    x: num('Absolute upper-left X') - left,
    y: num('Absolute upper-left Y') - top,
    width: num('Width'),
    height: num('Height'),
    frame: { width: left + right, height: top + bottom },
    min: min ? [Number(min[1]), Number(min[2])] : null,
  };
}

function keys(id, ...list) {
  x('xdotool', ['windowactivate', '--sync', id]);
  for (const k of list) x('xdotool', ['key', '--delay', '60', k]);
}

function typeText(text) {
  x('xdotool', ['type', '--delay', '80', text]);
}

function screenshot(id, name) {
  const g = geometryOf(id);
  const file = path.join(SHOTS, name);
  const w = g.width + g.frame.width;
  const h = g.height + g.frame.height;
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', `${w}x${h}`, '-i', `${display}+${g.x},${g.y}`, '-frames:v', '1', file]);
  assert.ok(statSync(file).size > 10_000, `${name} looks empty`);
  return file;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const children = [];
function track(child) {
  children.push(child);
  return child;
}
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
  await exited;
  clearTimeout(timer);
}

async function startDisplay() {
  const xvfb = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    }),
  );
  display = `:${await new Promise((resolve, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    xvfb.once('exit', () => reject(new Error('Xvfb ended')));
  })}`;
  track(spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }));
  await until(() => {
    try {
      return /window id/.test(x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']));
    } catch {
      return false;
    }
  }, 'the window manager');
}

function startProgram(home, port) {
  const env = { ...process.env, DISPLAY: display, HOME: home, LANG: 'C.UTF-8' };
  for (const [name, sub] of [
    ['XDG_CONFIG_HOME', '.config'],
    ['XDG_DATA_HOME', '.local/share'],
    ['XDG_CACHE_HOME', '.cache'],
    ['XDG_RUNTIME_DIR', 'run'],
  ]) {
    env[name] = path.join(home, sub);
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  delete env.WAYLAND_DISPLAY;
  delete env.LANGUAGE;
  // The reference downloads at start (MASTER.SCP, the call database) go to a closed local port, never the Internet.
  const closed = 'https://127.0.0.1:9';
  mkdirSync(path.join(env.XDG_DATA_HOME, 'zuv-rtty'), { recursive: true });
  writeFileSync(
    path.join(env.XDG_DATA_HOME, 'zuv-rtty', 'sites.json'),
    JSON.stringify({ scp: closed, lotw: closed, lotwMirror: 'http://127.0.0.1:9', clublog: closed, patterns: closed, cty: closed, callHistory: `${closed}/dozuvoz/` }),
  );
  return track(spawn(PROGRAM, ['--port', String(port)], { env, stdio: 'ignore' }));
}

async function run() {
  mkdirSync(SHOTS, { recursive: true });
  await startDisplay();
  const home = mkdtempSync(path.join(tmpdir(), 'zuv-native-home-'));
  const port = await freePort();
  try {
    // First start: the main window, the band map and the log window on their places.
    let program = startProgram(home, port);
    const main = await until(() => windowNamed('ZUV-RTTY'), 'the main window');
    const bandmap = await until(() => windowNamed('ZUV-RTTY Bandmap'), 'the band map');
    let log = await until(() => windowNamed('ZUV-RTTY Log'), 'the log window');
    await sleep(1500);
    const m = geometryOf(main);
    assert.deepEqual(m.min, [880, 560], 'main window minimum size');
    assert.deepEqual([m.x, m.y], [0, 0], 'main window position');
    assert.equal(m.width, 1016 - m.frame.width, 'main window width');
    // The layout asks for 480 less the frame; the window's minimum height of 560 wins on this screen.
    assert.equal(m.height, Math.max(480 - m.frame.height, 560), 'main window height');
    const b = geometryOf(bandmap);
    assert.deepEqual([b.x, b.y, b.width, b.height, ...b.min], [1016, 0, 334, 689, 220, 260], 'band map');
    const l = geometryOf(log);
    assert.deepEqual([l.x, l.y, l.width, l.height, ...l.min], [0, 480, 1000, 209, 560, 200], 'log window');
    // The window manager keeps the main window at its minimum size.
    x('xdotool', ['windowsize', main, '500', '300']);
    await sleep(500);
    assert.deepEqual([geometryOf(main).width, geometryOf(main).height], [880, 560], 'main window resized below its minimum');
    x('xdotool', ['windowsize', main, String(m.width), String(m.height)]);
    await sleep(300);

    // The top bar's Settings button (the sixth control that takes the focus) opens the settings window.
    keys(main, ...Array(6).fill('Tab'), 'space');
    const settings = await until(() => windowNamed('ZUV-RTTY Settings'), 'the settings window');
    await sleep(1500);
    const s = geometryOf(settings);
    assert.deepEqual([s.x, s.y, s.width, s.height, ...s.min], [183, 40, 1000, 648, 700, 460], 'settings window');
    x('xdotool', ['windowsize', settings, '300', '200']);
    await sleep(500);
    assert.deepEqual([geometryOf(settings).width, geometryOf(settings).height], [700, 460], 'settings window below its minimum');
    x('xdotool', ['windowsize', settings, '1000', '648']);
    await sleep(300);

    // Display tab (the ninth tab): decoder text 22 px with slashed zero, entry text 24 px.
    keys(settings, ...Array(9).fill('Tab'), 'space', 'Tab', 'Tab', 'Tab', 'Tab');
    typeText('22');
    keys(settings, 'Tab', 'space', 'Tab', 'Tab');
    typeText('24');
    keys(settings, 'Tab');
    await sleep(800);
    screenshot(main, 'native-main-en.png');
    screenshot(settings, 'native-settings-en.png');

    // Italian from the top bar's IT button, right after the Settings button that still has the focus.
    keys(main, 'Tab', 'space');
    await sleep(1000);
    screenshot(main, 'native-main-it.png');
    screenshot(settings, 'native-settings-it.png');

    // Move and size the log window; a restart puts it back there and reopens the settings window,
    // now with its Italian title.
    x('xdotool', ['windowmove', log, '200', '300']);
    await sleep(300);
    x('xdotool', ['windowsize', log, '700', '250']);
    await sleep(2000);
    await stop(program);
    program = startProgram(home, port);
    log = await until(() => windowNamed('ZUV-RTTY Log'), 'the log window after the restart');
    const again = await until(() => windowNamed('ZUV-RTTY Impostazioni'), 'the settings window after the restart');
    await until(() => windowNamed('ZUV-RTTY'), 'the main window after the restart');
    await sleep(1500);
    const l2 = geometryOf(log);
    assert.deepEqual([l2.x, l2.y, l2.width, l2.height], [200, 300, 700, 250], 'log window after the restart');
    screenshot(again, 'native-settings-it-restart.png');
    await stop(program);
  } finally {
    rmSync(home, { recursive: true, force: true });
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
    console.log(`  ok    native frame › placements, titles, minimum sizes, fonts, languages, restart (${Date.now() - started} ms)`);
    console.log(`        screenshots in ${SHOTS}`);
    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(`  FAIL  native frame\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  } finally {
    for (const c of children.reverse()) await stop(c);
  }
}

main();
