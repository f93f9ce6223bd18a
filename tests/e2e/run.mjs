// Browser end-to-end tests: the real program in --headless, Debian's Chromium driven by
// playwright-core. Run from ui/ (where playwright-core is installed):
//
//     cd ui && node ../tests/e2e/run.mjs [name filter]
//
// Every *.e2e.mjs beside this file exports `tests`: a list of { name, run(ctx), timeoutMs? }. Each
// test starts the programs it needs through ctx: startProgram (the real program, its own temporary
// HOME and XDG folders, any free port), openBrowser (a fresh browser profile), startSimulator (the
// TCI radio simulator); everything is stopped and removed after the test.
// The program is $ZUV_BUILD_DIR/zuv-rtty (default: build/zuv-rtty); the browser is
// $ZUV_CHROMIUM (default: /usr/bin/chromium). Ends with "N passed, N failed".

import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readdirSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const BUILD_DIR = process.env.ZUV_BUILD_DIR || path.join(root, 'build');
const PROGRAM = path.join(BUILD_DIR, 'zuv-rtty');
const SIMULATOR = path.join(BUILD_DIR, 'tools/tci_sim/tci_sim');
const BROWSER = process.env.ZUV_CHROMIUM || '/usr/bin/chromium';
const TEST_TIMEOUT_MS = 60_000;
const START_TIMEOUT_MS = 20_000;
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // The main window opens the log and band-map windows over itself; an occluded or background
  // window must still take input and run its timers as a real one on screen does.
  '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding',
  '--disable-background-timer-throttling',
];

/**
 * Starts the program headless in its own temporary HOME; resolves once it printed its address.
 * `port` fixes the port (the page's origin, and with it local storage, then stays the same across
 * a restart); `home` reuses the HOME of an earlier start; `env` adds variables (ZUV_DIALOG_SCRIPT).
 */
async function startProgram(cleanups, programs, { port = 0, home: reuse, env: extraEnv = {} } = {}) {
  if (!existsSync(PROGRAM)) throw new Error(`program not built: ${PROGRAM}`);
  const home = reuse ?? mkdtempSync(path.join(tmpdir(), 'zuv-e2e-home-'));
  const env = { ...process.env, ...extraEnv, HOME: home };
  for (const [name, sub] of [
    ['XDG_CONFIG_HOME', '.config'],
    ['XDG_DATA_HOME', '.local/share'],
    ['XDG_CACHE_HOME', '.cache'],
    ['XDG_STATE_HOME', '.local/state'],
    ['XDG_DOCUMENTS_DIR', 'Documents'],
    ['XDG_RUNTIME_DIR', 'run'],
  ]) {
    env[name] = path.join(home, sub);
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(PROGRAM, ['--headless', '--port', String(port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    if (stderr.length < 20_000) stderr += d;
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  programs.push({ stderr: () => stderr });
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(timer);
    }
    if (!reuse) rmSync(home, { recursive: true, force: true });
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no address printed within ${START_TIMEOUT_MS} ms\n${stderr}`)), START_TIMEOUT_MS);
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, nl).trim());
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`program ended (code ${code}, signal ${signal}) before printing its address\n${stderr}`));
    });
  });
  if (!/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/.test(url)) throw new Error(`unexpected first line: ${url}`);
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    return exited;
  };
  return { url, home, port: Number(new URL(url).port), stderr: () => stderr, exited, stop };
}

/** A free TCP port on the loopback (for a program that must keep its port across a restart). */
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * Starts the TCI radio simulator on a free port. `lines` collects what it prints ("rx <ms> <text>"
 * for every text the program sent); `send` writes a control line ("send vfo:0,0,14080000;").
 */
async function startSimulator(cleanups, args = []) {
  if (!existsSync(SIMULATOR)) throw new Error(`simulator not built: ${SIMULATOR}`);
  const child = spawn(SIMULATOR, ['--port', '0', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  let buffer = '';
  child.stdout.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
      if (lines.length > 200_000) lines.splice(0, 100_000);
    }
  });
  // What it says on standard error, read so that it can never block on a full pipe.
  const errors = [];
  child.stderr.on('data', (d) => {
    errors.push(String(d));
    if (errors.length > 1000) errors.splice(0, 500);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await exited;
    }
  });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the simulator did not start')), START_TIMEOUT_MS);
    const poll = setInterval(() => {
      const first = lines.find((l) => l.startsWith('listening '));
      if (first) {
        clearInterval(poll);
        clearTimeout(timer);
        resolve(Number(first.split(' ')[1]));
      }
    }, 20);
  });
  return {
    url: `ws://127.0.0.1:${port}`,
    lines,
    /** Texts the program sent to the radio, in order. */
    received: () => lines.filter((l) => l.startsWith('rx ')).map((l) => l.replace(/^rx [\d.]+ /, '')),
    send: (line) => child.stdin.write(`${line}\n`),
    /** Whether it still runs, and what it said on standard error. */
    health: () => ({ exitCode: child.exitCode, signal: child.signalCode, stderr: errors.join('').slice(-2000) }),
  };
}

/** A browser profile of its own (local storage shared by its pages, as in the program's windows). */
async function openBrowser(cleanups, { locale = 'en-US', screen, viewport = { width: 1000, height: 700 } } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: BROWSER,
    headless: true,
    args: [...CHROMIUM_ARGS, `--lang=${locale}`],
    locale,
    viewport,
    ...(screen ? { screen } : {}),
  });
  cleanups.push(async () => {
    await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  });
  const errors = [];
  context.on('weberror', (e) => errors.push(String(e.error())));
  return { context, errors };
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

async function main() {
  const filter = process.argv[2] ?? '';
  const specs = readdirSync(here)
    .filter((f) => f.endsWith('.e2e.mjs'))
    .sort();
  let passed = 0;
  let failed = 0;
  for (const file of specs) {
    const { tests } = await import(pathToFileURL(path.join(here, file)).href);
    for (const t of tests) {
      const name = `${file.replace(/\.e2e\.mjs$/, '')} › ${t.name}`;
      if (filter && !name.includes(filter)) continue;
      const cleanups = [];
      const programs = [];
      const ctx = {
        startProgram: (opts) => startProgram(cleanups, programs, opts),
        openBrowser: (opts) => openBrowser(cleanups, opts),
        startSimulator: (args) => startSimulator(cleanups, args),
        freePort,
      };
      const started = Date.now();
      try {
        await withTimeout(t.run(ctx), t.timeoutMs ?? TEST_TIMEOUT_MS, 'the test');
        passed++;
        console.log(`  ok    ${name} (${Date.now() - started} ms)`);
      } catch (e) {
        failed++;
        console.log(`  FAIL  ${name}\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
        for (const p of programs) {
          const tail = p.stderr().trimEnd().split('\n').slice(-30).join('\n');
          if (tail) console.log(`        program's log:\n${tail.replace(/^/gm, '          ')}`);
        }
      } finally {
        for (const c of cleanups.reverse()) await c().catch(() => {});
      }
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed > 0 || passed === 0 ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  console.log('0 passed, 1 failed');
  process.exitCode = 1;
});
