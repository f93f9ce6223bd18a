// Helpers of the native-window tests: a virtual screen with a window manager (Xvfb + openbox), the
// program in its own HOME on that screen, X windows found by title, keys, and screenshots.

import { execFileSync, spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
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

/**
 * Waits until `check()` returns a truthy value and returns it. The deadline is one a 2-core machine
 * with other work beside the tests meets (six programs with their web views start at once there).
 */
export async function until(check, what, timeout = 60_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * Runs `check` (which asserts) until it passes, and returns what it returns; after `timeout` ms
 * its last failure is thrown. For a state that comes a while after its cause (a window placed, a
 * size kept), on a busy machine later than on a quiet one.
 */
export async function settles(check, timeout = 45_000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > end) throw e;
    }
    await sleep(200);
  }
}

/** The last `lines` lines of a file (a program's log for a failure's report); empty when there is none. */
export function fileTail(file, lines = 40) {
  try {
    return readFileSync(file, 'utf8').trimEnd().split('\n').slice(-lines).join('\n');
  } catch {
    return '';
  }
}

/** A free port on the loopback for a program started next (tests pass it on to the program). */
export { freePort } from '../common/free_port.mjs';

/** Processes (not zombies) whose environment has a variable that passes `test`. */
function processesWith(test) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').some(test)) continue;
      if (readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z')) continue;
      found.push(pid);
    } catch {
      // Gone meanwhile, or not ours.
    }
  }
  return found;
}

/** Processes whose HOME lies in `dir` (the program's web processes outlive it for a moment). */
function processesIn(dir) {
  return processesWith((v) => v.startsWith('HOME=') && (v.slice(5) === dir || v.slice(5).startsWith(`${dir}/`)));
}

const commandOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim().slice(0, 160);
  } catch {
    return '?';
  }
};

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
 * Every process a session started that still runs (children, and the session buses by pid). They
 * are ended when this script ends, also by an uncaught error or Ctrl-C, so no X server, bus or
 * program outlives the test run.
 */
const running = new Set();
const buses = new Set();
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL');
  for (const pid of buses) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Ended already.
    }
  }
});

/**
 * Processes that outlived the programs on a session's screen: whatever a program starts must end
 * with it. Reported when the script ends, which then fails.
 */
const leftBehind = [];
process.once('beforeExit', () => {
  if (leftBehind.length === 0) return;
  console.log(`  FAIL  processes outlived the programs on their virtual screens:\n${leftBehind.map((l) => `          ${l}`).join('\n')}`);
  process.exitCode = 1;
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal]));
}

/**
 * A session bus of its own (dbus-daemon with the standard session configuration) for one program
 * start: { address, stop }. `stop` ends it; the services it started end with it.
 */
function startSessionBus(env) {
  const [address, pid] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], {
    env,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
  })
    .trim()
    .split('\n');
  buses.add(Number(pid));
  return {
    address,
    stop() {
      if (!buses.delete(Number(pid))) return;
      try {
        process.kill(Number(pid), 'SIGTERM');
      } catch {
        // Ended already.
      }
    },
  };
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

  /**
   * Ends every process of the session, newest first. Before the X server goes (which would take
   * any process of its display with it), nothing may run on the display but the server and the
   * window manager: a leftover is reported (see leftBehind) and ended.
   */
  async stopAll() {
    const [xvfb, wm, ...rest] = this.children;
    for (const c of rest.reverse()) await this.stop(c);
    if (this.display) {
      const ours = new Set([xvfb, wm].filter(Boolean).map((c) => String(c.pid)));
      const onDisplay = () => processesWith((v) => v === `DISPLAY=${this.display}`).filter((pid) => !ours.has(pid));
      await until(() => onDisplay().length === 0, 'the processes on the display to end', 10_000).catch(() => {});
      for (const pid of onDisplay()) {
        leftBehind.push(`${this.display}: ${pid} ${commandOf(pid)}`);
        try {
          process.kill(Number(pid), 'SIGKILL');
        } catch {
          // Ended meanwhile.
        }
      }
    }
    for (const c of [wm, xvfb]) if (c) await this.stop(c);
    this.children = [];
    // The display's number is free for another server now: nothing of it is ours any more.
    this.display = '';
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
    // A window manager that ends before it took the screen (it happens on a busy machine) is started again.
    const startWm = () => {
      const wm = this.track(spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: this.display }, stdio: 'ignore' }));
      wm.once('exit', () => (wm.ended = true));
      return wm;
    };
    let wm = startWm();
    await until(() => {
      if (wm.ended) wm = startWm();
      try {
        return /window id/.test(this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']));
      } catch {
        return false;
      }
    }, 'the window manager', 60_000);
  }

  /**
   * The program with its windows on this screen, in its own HOME and, as in a desktop session,
   * with a session bus of its own that ends with it (`sessionBus: false`: none, as on a bare X
   * display). `extra` adds to its environment, `stderr` names a file for its log.
   */
  startProgram(program, home, port, extra = {}, { stderr, sessionBus = true } = {}) {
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
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.AT_SPI_BUS_ADDRESS;
    if (!('LANGUAGE' in extra)) delete env.LANGUAGE;
    writeClosedSites(env.XDG_DATA_HOME);
    // The bus gets the program's environment: what it starts on demand (the accessibility bus, a
    // keyring) lives in the program's HOME and on its screen.
    const bus = sessionBus ? startSessionBus(env) : null;
    if (bus) env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    const err = stderr ? openSync(stderr, 'w') : 'ignore';
    try {
      const child = this.track(spawn(program, ['--port', String(port)], { env, stdio: ['ignore', 'ignore', err] }));
      if (bus) child.once('exit', () => bus.stop());
      return child;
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

  /**
   * A PNG of a window with its frame under the screenshots folder, once the window shows something:
   * a window just raised, shown or resized draws itself a moment later (on a busy machine a while).
   */
  screenshot(id, name) {
    return settles(() => {
      const g = this.geometryOf(id);
      return this.#grab(name, g.width + g.frame.width, g.height + g.frame.height, g.x, g.y);
    });
  }

  /** Whether window `upper` is stacked above window `lower` (the window manager's stacking list). */
  above(upper, lower) {
    const list = this.x('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']).split('#')[1] ?? '';
    const order = list.split(',').map((id) => parseInt(id.trim(), 16));
    const top = (id) => order.indexOf(Number(id));
    assert.ok(top(upper) >= 0 && top(lower) >= 0, 'both windows are in the stacking list');
    return top(upper) > top(lower);
  }

  /** A PNG of the whole screen (every window where the window manager put it), as `screenshot`. */
  screenshotScreen(name) {
    return settles(() => this.#grab(name, this.screen.width, this.screen.height, 0, 0));
  }

  /** One PNG of a part of the screen; an almost uniform picture (nothing drawn yet) fails. */
  #grab(name, width, height, x, y) {
    mkdirSync(this.shots, { recursive: true });
    const file = path.join(this.shots, name);
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', `${width}x${height}`, '-i', `${this.display}+${x},${y}`, '-frames:v', '1', file]);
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
