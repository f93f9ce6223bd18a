// Browser end-to-end tests: the real program in --headless, Debian's Chromium driven by
// playwright-core. Run from ui/ (where playwright-core is installed):
//
//     cd ui && node ../tests/e2e/run.mjs [name filter]
//
// Every *.e2e.mjs beside this file exports `tests`: a list of { name, run(ctx), timeoutMs? }. Each
// test starts the programs it needs through ctx: startProgram (the real program, its own temporary
// HOME and XDG folders, any free port), openBrowser (a fresh browser profile), startSimulator (the
// TCI radio simulator), startFixture (the local HTTP/HTTPS server of the reference files),
// startClusterSim (the DX-cluster simulator); everything is stopped and removed after the test.
// No test reaches the Internet: every program starts with a sites.json whose download sites are a
// closed local port, unless the test gives the fixture's sites.
// The program is $ZUV_BUILD_DIR/zuv-rtty (default: build/zuv-rtty); the browser is
// $ZUV_CHROMIUM (default: /usr/bin/chromium). Ends with "N passed, N failed".

import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readdirSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { freePort } from '../common/free_port.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const BUILD_DIR = process.env.ZUV_BUILD_DIR || path.join(root, 'build');
const PROGRAM = path.join(BUILD_DIR, 'zuv-rtty');
const SIMULATOR = path.join(BUILD_DIR, 'tools/tci_sim/tci_sim');
const CLUSTER_SIM = path.join(BUILD_DIR, 'tools/cluster_sim/cluster_sim');
const FIXTURE_SERVER = path.join(root, 'tools/http_fixture/fixture_server.py');
const FIXTURE_DIR = path.join(BUILD_DIR, 'http_fixture');
/** Download sites nobody answers on (a closed local port): the program's start-up downloads fail at once. */
const CLOSED_SITES = {
  scp: 'https://127.0.0.1:9',
  lotw: 'https://127.0.0.1:9',
  lotwMirror: 'http://127.0.0.1:9',
  clublog: 'https://127.0.0.1:9',
  patterns: 'https://127.0.0.1:9',
  cty: 'https://127.0.0.1:9',
  callHistory: 'https://127.0.0.1:9/dozuvoz/',
};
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
 * a restart); `home` reuses the HOME of an earlier start; `sites` are the download sites (a
 * fixture's `sites`; default: a closed local port). `env` adds variables; `program` starts
 * another build of the program (an installed package). `addresses` collects every page address the
 * program prints on its output, also those of a program that an update started in its place.
 */
async function startProgram(cleanups, programs, { port = 0, home: reuse, sites = CLOSED_SITES, env: extraEnv = {}, program = PROGRAM } = {}) {
  if (!existsSync(program)) throw new Error(`program not built: ${program}`);
  const home = reuse ?? mkdtempSync(path.join(tmpdir(), 'zuv-e2e-home-'));
  const env = { ...process.env, HOME: home };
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
  Object.assign(env, extraEnv);
  const appData = path.join(env.XDG_DATA_HOME, 'zuv-rtty');
  mkdirSync(appData, { recursive: true });
  writeFileSync(path.join(appData, 'sites.json'), JSON.stringify(sites));
  const child = spawnTracked(program, ['--headless', '--port', String(port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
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
  const addresses = [];
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no address printed within ${START_TIMEOUT_MS} ms\n${stderr}`)), START_TIMEOUT_MS);
    child.stdout.on('data', (d) => {
      out += d;
      let nl;
      while ((nl = out.indexOf('\n')) >= 0) {
        const line = out.slice(0, nl).trim();
        out = out.slice(nl + 1);
        if (addresses.length < 100) addresses.push(line);
        if (addresses.length === 1) {
          clearTimeout(timer);
          resolve(line);
        }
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
  return { url, home, port: Number(new URL(url).port), stderr: () => stderr, exited, stop, addresses };
}

/** Collects a child's standard output line by line (the last 100 000 lines at most). */
function collectLines(stream) {
  const lines = [];
  let buffer = '';
  stream.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
      if (lines.length > 200_000) lines.splice(0, 100_000);
    }
  });
  return lines;
}

/** Stops the child after the test. */
function stopChild(cleanups, child) {
  const exited = new Promise((resolve) => child.once('exit', resolve));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await exited;
    }
  });
}

/** Waits for the first line that passes `test` (a child's start-up line). */
function firstLine(lines, test, what, timeoutMs = START_TIMEOUT_MS) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      clearInterval(poll);
      reject(new Error(`${what} did not start`));
    }, timeoutMs);
    const poll = setInterval(() => {
      const line = lines.find(test);
      if (line) {
        clearInterval(poll);
        clearTimeout(timer);
        resolve(line);
      }
    }, 20);
  });
}

/**
 * Starts the TCI radio simulator on a free port. `lines` collects what it prints ("rx <ms> <text>"
 * for every text the program sent); `send` writes a control line ("send vfo:0,0,14080000;").
 */
async function startSimulator(cleanups, args = []) {
  if (!existsSync(SIMULATOR)) throw new Error(`simulator not built: ${SIMULATOR}`);
  const child = spawnTracked(SIMULATOR, ['--port', '0', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  stopChild(cleanups, child);
  const lines = collectLines(child.stdout);
  // What it says on standard error, read so that it can never block on a full pipe.
  const errors = [];
  child.stderr.on('data', (d) => {
    errors.push(String(d));
    if (errors.length > 1000) errors.splice(0, 500);
  });
  const port = Number((await firstLine(lines, (l) => l.startsWith('listening '), 'the simulator')).split(' ')[1]);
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

/**
 * Starts the local HTTP/HTTPS server of the reference files (tools/http_fixture). `sites` points
 * every download there; `env` trusts its test root; `control(obj)` sends one control object.
 */
async function startFixture(cleanups) {
  mkdirSync(FIXTURE_DIR, { recursive: true });
  const child = spawnTracked('python3', [FIXTURE_SERVER, '--dir', FIXTURE_DIR], { stdio: ['pipe', 'pipe', 'inherit'] });
  stopChild(cleanups, child);
  const lines = collectLines(child.stdout);
  const info = JSON.parse(await firstLine(lines, (l) => l.startsWith('{'), 'the fixture server', 180_000));
  const https = `https://127.0.0.1:${info.https}`;
  let answered = 1; // the first line is the fixture's own
  return {
    ...info,
    sites: {
      scp: https,
      lotw: https,
      lotwMirror: `http://127.0.0.1:${info.http}`,
      clublog: https,
      patterns: https,
      cty: https,
      callHistory: `${https}/dozuvoz/`,
    },
    env: { SSL_CERT_FILE: info.ca },
    /** Sends one control object; resolves with its answer. */
    async control(obj) {
      const index = ++answered;
      child.stdin.write(`${JSON.stringify(obj)}\n`);
      for (;;) {
        if (lines.length >= index) return JSON.parse(lines[index - 1]);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
  };
}

/** Starts the DX-cluster simulator (tools/cluster_sim) on a free port; `send` writes a control line. */
async function startClusterSim(cleanups, args = []) {
  if (!existsSync(CLUSTER_SIM)) throw new Error(`cluster simulator not built: ${CLUSTER_SIM}`);
  const child = spawnTracked(CLUSTER_SIM, ['--port', '0', '--exit-on-eof', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  stopChild(cleanups, child);
  const lines = collectLines(child.stdout);
  const port = Number((await firstLine(lines, (l) => l.startsWith('listening '), 'the cluster simulator')).split(' ')[1]);
  return {
    port,
    lines,
    /** Lines the cluster received from the program, in order. */
    received: () => lines.filter((l) => l.startsWith('rx ')).map((l) => l.replace(/^rx \d+ /, '')),
    send: (line) => child.stdin.write(`${line}\n`),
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

/**
 * Every process a test started that still runs. They are ended when this script ends, also by an
 * uncaught error or Ctrl-C, so no program or simulator outlives the test run.
 */
const liveChildren = new Set();
function spawnTracked(...args) {
  const child = spawn(...args);
  liveChildren.add(child);
  child.once('exit', () => liveChildren.delete(child));
  return child;
}
process.once('exit', () => {
  for (const child of liveChildren) child.kill('SIGKILL');
});
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
  process.once(signal, () => process.exit(code));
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

/** Runs one test with its own programs, browser and folders; true when it passed. */
async function runOne({ name, t }) {
  const cleanups = [];
  const programs = [];
  const ctx = {
    startProgram: (opts) => startProgram(cleanups, programs, opts),
    openBrowser: (opts) => openBrowser(cleanups, opts),
    startSimulator: (args) => startSimulator(cleanups, args),
    startFixture: () => startFixture(cleanups),
    startClusterSim: (args) => startClusterSim(cleanups, args),
    freePort,
  };
  const started = Date.now();
  try {
    await withTimeout(t.run(ctx), t.timeoutMs ?? TEST_TIMEOUT_MS, 'the test');
    console.log(`  ok    ${name} (${Date.now() - started} ms)`);
    return true;
  } catch (e) {
    let report = `  FAIL  ${name}\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`;
    for (const p of programs) {
      const tail = p.stderr().trimEnd().split('\n').slice(-30).join('\n');
      if (tail) report += `\n        program's log:\n${tail.replace(/^/gm, '          ')}`;
    }
    console.log(report);
    return false;
  } finally {
    for (const c of cleanups.reverse()) await c().catch(() => {});
  }
}

/**
 * Tests share nothing (each has its own HOME, browser profile and ports), so they run in
 * $ZUV_E2E_WORKERS workers (as many as the machine has cores, at least 2, at most 4), in file
 * order. A test marked `alone` measures the main thread of its pages: those run last, one at a
 * time, once the others have ended.
 */
async function main() {
  const filter = process.argv[2] ?? '';
  const workers = Math.max(1, Number(process.env.ZUV_E2E_WORKERS) || Math.min(4, Math.max(2, availableParallelism())));
  const specs = readdirSync(here)
    .filter((f) => f.endsWith('.e2e.mjs'))
    .sort();
  const queue = [];
  for (const file of specs) {
    const { tests } = await import(pathToFileURL(path.join(here, file)).href);
    for (const t of tests) {
      const name = `${file.replace(/\.e2e\.mjs$/, '')} › ${t.name}`;
      if (!filter || name.includes(filter)) queue.push({ name, t });
    }
  }
  queue.sort((a, b) => Number(Boolean(a.t.alone)) - Number(Boolean(b.t.alone)));
  let passed = 0;
  let failed = 0;
  const running = new Set();
  const count = (ok) => (ok ? passed++ : failed++);
  for (const item of queue) {
    const limit = item.t.alone ? 1 : workers;
    while (running.size >= limit) await Promise.race(running);
    const run = runOne(item).then(count);
    running.add(run);
    run.finally(() => running.delete(run));
    if (item.t.alone) await run;
  }
  await Promise.all(running);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed > 0 || passed === 0 ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  console.log('0 passed, 1 failed');
  process.exitCode = 1;
});
