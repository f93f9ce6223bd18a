// Helpers of the log window's native test (to be folded into x11.mjs): a virtual X screen with a window manager (Xvfb + openbox),
// the program started on it in a HOME of its own, and what xdotool, xwininfo and ffmpeg tell or do.

import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, statSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { writeClosedSites } from './x11.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BUILD_DIR = process.env.ZUV_BUILD_DIR || path.join(root, 'build');
export const PROGRAM = path.join(BUILD_DIR, 'zuv-rtty');
export const SHOTS = path.join(BUILD_DIR, 'screenshots');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function have(tool) {
  try {
    execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export async function until(check, what, timeout = 20_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** One virtual screen with its window manager, and the programs started on it. */
export class Screen {
  display = '';
  children = [];

  constructor(width, height) {
    this.size = { width, height };
  }

  x(tool, args) {
    return execFileSync(tool, args, { env: { ...process.env, DISPLAY: this.display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  }

  track(child) {
    this.children.push(child);
    return child;
  }

  async start() {
    const xvfb = this.track(
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${this.size.width}x${this.size.height}x24`, '-nolisten', 'tcp'], {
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

  /** Starts the program with its folders under `home`; `env` adds to its environment. */
  program(home, port, env = {}) {
    const e = { ...process.env, DISPLAY: this.display, HOME: home, LANG: 'C.UTF-8', ...env };
    for (const [name, sub] of [
      ['XDG_CONFIG_HOME', '.config'],
      ['XDG_DATA_HOME', '.local/share'],
      ['XDG_CACHE_HOME', '.cache'],
      ['XDG_RUNTIME_DIR', 'run'],
    ]) {
      e[name] = path.join(home, sub);
      mkdirSync(e[name], { recursive: true, mode: 0o700 });
    }
    delete e.WAYLAND_DISPLAY;
    if (!('LANGUAGE' in env)) delete e.LANGUAGE;
    writeClosedSites(e.XDG_DATA_HOME);
    return this.track(spawn(PROGRAM, ['--port', String(port)], { env: e, stdio: 'ignore' }));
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

  /** Inner size and outer position (client position less the frame) of a window. */
  geometryOf(id) {
    const info = this.x('xwininfo', ['-id', id]);
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    const props = this.x('xprop', ['-id', id, '_NET_FRAME_EXTENTS']);
    const ext = /_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/.exec(props);
    const [left, right, top, bottom] = ext ? ext.slice(1).map(Number) : [0, 0, 0, 0];
    return {
      x: num('Absolute upper-left X') - left,
      y: num('Absolute upper-left Y') - top,
      width: num('Width'),
      height: num('Height'),
      frame: { width: left + right, height: top + bottom },
    };
  }

  keys(id, ...list) {
    this.x('xdotool', ['windowactivate', '--sync', id]);
    for (const k of list) this.x('xdotool', ['key', '--delay', '60', k]);
  }

  type(text) {
    this.x('xdotool', ['type', '--delay', '80', text]);
  }

  /** A picture of the window with its frame, raised above the others first. */
  async screenshot(id, name) {
    this.x('xdotool', ['windowactivate', '--sync', id]);
    await sleep(400);
    const g = this.geometryOf(id);
    mkdirSync(SHOTS, { recursive: true });
    const file = path.join(SHOTS, name);
    const w = g.width + g.frame.width;
    const h = g.height + g.frame.height;
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', `${w}x${h}`, '-i', `${this.display}+${g.x},${g.y}`, '-frames:v', '1', file]);
    assert.ok(statSync(file).size > 10_000, `${name} looks empty`);
    return file;
  }

  async stop(child) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(timer);
  }

  async close() {
    for (const c of this.children.reverse()) await this.stop(c);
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
