// Helpers of the native-window tests: a virtual screen with a window manager (Xvfb + openbox), the
// program in its own HOME on that screen, X windows found by title, keys, and screenshots.

import { execFileSync, spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BUILD_DIR = process.env.ZUV_BUILD_DIR || path.join(root, 'build');
export const PROGRAM = path.join(BUILD_DIR, 'zuv-rtty');
export const SIMULATOR = path.join(BUILD_DIR, 'tools/tci_sim/tci_sim');
export const SHOTS = path.join(BUILD_DIR, 'screenshots');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Points every download site of the program started with `dataHome` as XDG_DATA_HOME at a closed
 * local port: its reference downloads at start (MASTER.SCP, the call database) fail at once and
 * never reach the Internet.
 */
export function writeClosedSites(dataHome) {
  const closed = 'https://127.0.0.1:9';
  mkdirSync(path.join(dataHome, 'zuv-rtty'), { recursive: true });
  writeFileSync(
    path.join(dataHome, 'zuv-rtty', 'sites.json'),
    JSON.stringify({ scp: closed, lotw: closed, lotwMirror: 'http://127.0.0.1:9', clublog: closed, patterns: closed, cty: closed, callHistory: `${closed}/dozuvoz/` }),
  );
}

export const have = (tool) => {
  try {
    execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

export async function until(check, what, timeout = 20_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** Processes whose HOME lies in `dir` (the program's web processes outlive it for a moment). */
function processesIn(dir) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const home = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((v) => v.startsWith('HOME='));
      if (home && (home.slice(5) === dir || home.slice(5).startsWith(`${dir}/`))) found.push(pid);
    } catch {
      // Gone meanwhile, or not ours.
    }
  }
  return found;
}

/** The processes below `root` (its web and network processes) with the names of their threads. */
export function childProcesses(root) {
  const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      let p = Number(pid);
      while (p > 1 && p !== root) p = parentOf(p);
      if (p !== root || Number(pid) === root) continue;
      const threads = readdirSync(`/proc/${pid}/task`).map((t) => {
        try {
          return readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim();
        } catch {
          return '';
        }
      });
      found.push({ pid: Number(pid), name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(), threads });
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

/** Removes a test's folder once no process started in it still writes there (its caches). */
export async function removeFolder(dir) {
  await until(() => processesIn(dir).length === 0, `the processes of ${dir} to end`).catch(() => {});
  rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

/**
 * Every process a session started that still runs. They are ended when this script ends, also by
 * an uncaught error or Ctrl-C, so no X server or program outlives the test run.
 */
const running = new Set();
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal]));
}

/** One virtual screen and the processes started on it; `stopAll` ends them, newest first. */
export class XSession {
  display = '';
  children = [];

  constructor(screen, shots = SHOTS) {
    this.screen = screen;
    this.shots = shots;
  }

  x(tool, args) {
    return execFileSync(tool, args, { env: { ...process.env, DISPLAY: this.display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  }

  track(child) {
    this.children.push(child);
    running.add(child);
    child.once('exit', () => running.delete(child));
    return child;
  }

  async stop(child) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(timer);
  }

  async stopAll() {
    for (const c of this.children.reverse()) await this.stop(c);
  }

  async start() {
    const { width, height } = this.screen;
    const xvfb = this.track(
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      }),
    );
    this.display = `:${await new Promise((resolve, reject) => {
      let out = '';
      xvfb.stdio[3].on('data', (d) => {
        out += d;
        if (out.includes('\n')) resolve(out.trim());
      });
      xvfb.once('exit', () => reject(new Error('Xvfb ended')));
    })}`;
    this.track(spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: this.display }, stdio: 'ignore' }));
    await until(() => {
      try {
        return /window id/.test(this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']));
      } catch {
        return false;
      }
    }, 'the window manager');
  }

  /**
   * The program with its windows on this screen, in its own HOME; `extra` adds to its environment,
   * `stderr` names a file for its log.
   */
  startProgram(program, home, port, extra = {}, { stderr } = {}) {
    const env = { ...process.env, DISPLAY: this.display, HOME: home, LANG: 'C.UTF-8', ...extra };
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
    if (!('LANGUAGE' in extra)) delete env.LANGUAGE;
    writeClosedSites(env.XDG_DATA_HOME);
    const err = stderr ? openSync(stderr, 'w') : 'ignore';
    try {
      return this.track(spawn(program, ['--port', String(port)], { env, stdio: ['ignore', 'ignore', err] }));
    } finally {
      if (stderr) closeSync(err);
    }
  }

  /** The X window whose title is exactly `title`, or null. */
  windowNamed(title) {
    let ids = [];
    try {
      ids = this.x('xdotool', ['search', '--name', title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')]).split('\n').filter(Boolean);
    } catch {
      return null;
    }
    for (const id of ids) {
      try {
        if (this.x('xdotool', ['getwindowname', id]) === title) return id;
      } catch {
        // Gone meanwhile.
      }
    }
    return null;
  }

  /** Inner size, outer position (client position less the frame) and minimum size of a window. */
  geometryOf(id) {
    const info = this.x('xwininfo', ['-id', id]);
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    const props = this.x('xprop', ['-id', id, '_NET_FRAME_EXTENTS', 'WM_NORMAL_HINTS']);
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

  keys(id, ...list) {
    this.x('xdotool', ['windowactivate', '--sync', id]);
    for (const k of list) this.x('xdotool', ['key', '--delay', '60', k]);
  }

  typeText(text) {
    this.x('xdotool', ['type', '--delay', '80', text]);
  }

  /** Brings a window above the others and gives it a moment to draw itself there. */
  async raise(id) {
    this.x('xdotool', ['windowactivate', '--sync', id]);
    await sleep(400);
  }

  /** A PNG of a window with its frame under the screenshots folder. */
  screenshot(id, name) {
    const g = this.geometryOf(id);
    mkdirSync(this.shots, { recursive: true });
    const file = path.join(this.shots, name);
    const w = g.width + g.frame.width;
    const h = g.height + g.frame.height;
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', `${w}x${h}`, '-i', `${this.display}+${g.x},${g.y}`, '-frames:v', '1', file]);
    assert.ok(statSync(file).size > 10_000, `${name} looks empty`);
    return file;
  }

  /** Whether window `upper` is stacked above window `lower` (the window manager's stacking list). */
  above(upper, lower) {
    const list = this.x('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']).split('#')[1] ?? '';
    const order = list.split(',').map((id) => parseInt(id.trim(), 16));
    const top = (id) => order.indexOf(Number(id));
    assert.ok(top(upper) >= 0 && top(lower) >= 0, 'both windows are in the stacking list');
    return top(upper) > top(lower);
  }

  /** A PNG of the whole screen (every window where the window manager put it). */
  screenshotScreen(name) {
    mkdirSync(this.shots, { recursive: true });
    const file = path.join(this.shots, name);
    const { width, height } = this.screen;
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', `${width}x${height}`, '-i', `${this.display}+0,0`, '-frames:v', '1', file]);
    assert.ok(statSync(file).size > 10_000, `${name} looks empty`);
    return file;
  }

  /** The RGB pixels of a window's inside: { width, height, data }. */
  pixels(id) {
    const info = this.x('xwininfo', ['-id', id]);
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    const [x, y, width, height] = [num('Absolute upper-left X'), num('Absolute upper-left Y'), num('Width'), num('Height')];
    const data = execFileSync(
      'ffmpeg',
      ['-loglevel', 'error', '-f', 'x11grab', '-video_size', `${width}x${height}`, '-i', `${this.display}+${x},${y}`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      { maxBuffer: width * height * 3 + 1024 },
    );
    return { width, height, data };
  }
}
