// What the native windows cost while receiving (make bench): the program with its default windows
// (main, band map, log, as at a first start) on a virtual 1366×768 screen with openbox, connected
// to the TCI simulator playing a recording of a contest band (four RTTY stations in noise). Over a
// fixed time it reports the CPU of every process (the program, each web process, the network
// process) with the threads that spend it, and what the main window drew meanwhile: frames
// received, waterfall rows (one per `speed` frames: no frame lost means rows = frames / speed),
// spectrum-line redraws and scope frames drawn. Three measurements per rendering path: receiving
// from the radio; the same with the main window minimised; and the page alone, the frames it
// recorded replayed inside it with the radio disconnected (no events through the bridge and
// WebKit's network process: the page's own work and its drawing). The page's counters are read
// through WebKit's remote inspector, which stays idle between the two readings.
//
//     node --experimental-websocket bench/native_windows/native_windows.mjs
//
// ZUV_NATIVE_BENCH_SECONDS: the measured time (default 20). ZUV_NATIVE_BENCH_PATHS: the rendering
// paths to measure, comma-separated (default "auto,composited"): "auto" (the program's own
// choice), "composited" (ZUV_WEBVIEW_COMPOSITING=on: the web views composite through GL), "plain"
// (=off), "composited-cpu-paint" (composited, layers painted by the CPU) and "webkit-plain"
// (WebKit's own WEBKIT_DISABLE_COMPOSITING_MODE: the same as "plain", also for a build without the
// program's choice, to compare with an older build through ZUV_BUILD_DIR).
// ZUV_NATIVE_BENCH_SPEED: the waterfall speed (frames per row) to set before measuring (default:
// the page's default). ZUV_NATIVE_BENCH_UNBATCHED=1: the main window takes every event in a message
// of its own, as it did before windows took the events waiting for them together.
// Skips when Xvfb, openbox, xdotool, minimodem or sox is missing.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import path from 'node:path';
import { PROGRAM, SIMULATOR, XSession, freePort, have, removeFolder, sleep, until } from '../../tests/native/x11.mjs';
import { PageInspector, listPages } from '../../tests/native/inspector.mjs';
import { cpuOf, processTree } from './procs.mjs';

const SECONDS = Number(process.env.ZUV_NATIVE_BENCH_SECONDS || 20);
const PATHS = (process.env.ZUV_NATIVE_BENCH_PATHS || 'auto,composited').split(',').map((s) => s.trim()).filter(Boolean);
const SPEED = process.env.ZUV_NATIVE_BENCH_SPEED ? Number(process.env.ZUV_NATIVE_BENCH_SPEED) : null;
const SCREEN = { width: 1366, height: 768 };
const WARM_UP_MS = 5000;
const PATH_ENV = {
  auto: {},
  composited: { ZUV_WEBVIEW_COMPOSITING: 'on' },
  plain: { ZUV_WEBVIEW_COMPOSITING: 'off' },
  // Composited, but WebKit paints its layers with the CPU instead of GL.
  'composited-cpu-paint': { ZUV_WEBVIEW_COMPOSITING: 'on', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' },
  'webkit-plain': { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
};
const UNBATCHED = process.env.ZUV_NATIVE_BENCH_UNBATCHED === '1';

/** Four RTTY stations at different strengths in white noise, 30 s, 48 kHz float (the simulator loops it). */
function makeRecording(dir) {
  const stations = [
    [1400, 0.25, 'CQ TEST DE IK1XYZ IK1XYZ TEST'],
    [2125, 0.12, 'DL2ABC 599 021 021 TU'],
    [2600, 0.05, 'CQ TEST DE OH3ZZ OH3ZZ'],
    [3100, 0.02, 'W4AAA 599 5NN 044 044'],
  ];
  const mix = [];
  stations.forEach(([mark, level, text], i) => {
    writeFileSync(path.join(dir, `s${i}.txt`), `${text}\n`.repeat(6));
    execFileSync('sh', ['-c', `minimodem --tx rtty -M ${mark} -S ${mark + 170} -R 48000 --float-samples -f s${i}.wav < s${i}.txt`], { cwd: dir });
    mix.push('-v', String(level), `s${i}.wav`);
  });
  execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-e', 'floating-point', '-b', '32', 'noise.wav', 'synth', '31', 'whitenoise', 'vol', '0.05'], { cwd: dir, stdio: 'ignore' });
  execFileSync('sox', ['-m', ...mix, '-v', '1', 'noise.wav', '-e', 'floating-point', '-b', '32', 'band.wav', 'trim', '0', '30'], { cwd: dir, stdio: 'ignore' });
  return path.join(dir, 'band.wav');
}

async function startSimulator(xs, wav) {
  const child = xs.track(spawn(SIMULATOR, ['--port', '0', '--rx-wav', wav, '--quiet'], { stdio: ['pipe', 'pipe', 'ignore'] }));
  let out = '';
  child.stdout.on('data', (d) => {
    if (out.length < 10_000) out += d;
  });
  const port = await until(() => /listening (\d+)/.exec(out)?.[1], 'the simulator');
  return { child, url: `ws://127.0.0.1:${port}` };
}

/**
 * Counters of the main window: spectrum frames received (the page listens to both streams anyway;
 * the scope's frames are counted where they are drawn, so that a hidden page that stops taking
 * them is not made to take them), waterfall rows, spectrum redraws.
 */
const INSTALL_COUNTERS = `(async () => {
  if (!globalThis.benchFrames) {
    globalThis.benchFrames = { 'spectrum:hd': 0, spectrum: 0 };
    for (const s of Object.keys(globalThis.benchFrames)) await globalThis.zuvBridge.listen(s, () => globalThis.benchFrames[s]++);
  }
  return true;
})()`;
const READ_COUNTERS = `(() => ({
  ...globalThis.benchFrames,
  rows: Number(document.querySelector('canvas[data-waterfall]')?.dataset.rows ?? 0),
  redraws: Number(document.querySelector('canvas[data-spectrum]')?.dataset.redraws ?? 0),
  scopeDraws: Number(document.querySelector('canvas[data-scope]')?.dataset.draws ?? NaN),
  speed: Number(document.querySelector('.wf-controls [data-speed].on')?.dataset.speed ?? NaN),
  hidden: document.hidden,
  at: performance.now(),
}))()`;

/** 2.5 s of the three picture events as the page received them, kept as the texts of their messages. */
const RECORD_TAPE = `new Promise(async (resolve) => {
  const tape = [];
  const stops = [];
  for (const e of ['spectrum:hd', 'spectrum', 'scope'])
    stops.push(await globalThis.zuvBridge.listen(e, (ev) => tape.push(JSON.stringify({ op: 'event', event: e, id: ev.id, payload: ev.payload }))));
  setTimeout(() => { stops.forEach((f) => f()); globalThis.benchTape = tape; resolve(tape.length); }, 2500);
})`;

/**
 * Plays the tape into the page's own socket handler at the radio's rate (46.875 frames of each
 * kind a second), as if the messages had come from the program.
 */
const START_REPLAY = `(async () => {
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (t) { globalThis.benchSocket = this; return send.call(this, t); };
  await globalThis.zuvBridge.invoke('tci_status', {});
  WebSocket.prototype.send = send;
  const sock = globalThis.benchSocket;
  const tape = globalThis.benchTape;
  const period = 1000 / 46.875;
  let next = performance.now();
  let at = 0;
  globalThis.benchReplay = true;
  const tick = () => {
    if (!globalThis.benchReplay) return;
    while (next <= performance.now()) {
      for (let k = 0; k < 3; k++) sock.onmessage({ data: tape[at++ % tape.length] });
      next += period;
    }
    setTimeout(tick, Math.max(0, next - performance.now()));
  };
  tick();
  return tape.length;
})()`;
const STOP_REPLAY = '(globalThis.benchReplay = false)';

/**
 * The main window's socket opened again without asking for batches: every event then comes in a
 * message of its own. Resolves once the new socket answers.
 */
const UNBATCH = `(async () => {
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (t) { globalThis.benchSocket = this; return send.call(this, t); };
  await globalThis.zuvBridge.invoke('tci_status', {});
  WebSocket.prototype.send = function (t) { return t === '{"op":"batch"}' ? undefined : send.call(this, t); };
  globalThis.benchSocket.close();
  for (let i = 0; i < 100; i++) {
    await new Promise((r) => setTimeout(r, 100));
    try { await globalThis.zuvBridge.invoke('tci_status', {}); return true; } catch {}
  }
  return false;
})()`;

function describe(proc, owner) {
  if (proc.comm.startsWith('WebKitWebProces')) return `web process (${owner[proc.pid] ?? 'other'})`;
  if (proc.comm.startsWith('WebKitNetworkPr')) return 'network process';
  if (proc.comm.startsWith('WebKitGPUProces')) return 'GPU process';
  return proc.comm;
}

const pct = (cpu, seconds) => (100 * cpu) / seconds;
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** CPU of every process of the tree and what the main window drew, over SECONDS. */
async function measure(what, main, tree, owner) {
  const loadBefore = loadAverage();
  const before = Object.fromEntries(tree.map((p) => [p.pid, cpuOf(p.pid)]));
  const c0 = await main.evaluate(READ_COUNTERS);
  const t0 = process.hrtime.bigint();
  await sleep(SECONDS * 1000);
  const c1 = await main.evaluate(READ_COUNTERS);
  const after = Object.fromEntries(tree.map((p) => [p.pid, cpuOf(p.pid)]));
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  console.log(`   ${what}: load average ${loadBefore} → ${loadAverage()} on ${cpus().length} cores, ${seconds.toFixed(1)} s`);
  let together = 0;
  for (const p of tree) {
    const a = after[p.pid];
    const b = before[p.pid];
    const used = a.total - b.total;
    together += used;
    const threads = Object.entries(a.threads)
      .map(([g, v]) => [g, v - (b.threads[g] ?? 0)])
      .filter(([, v]) => pct(v, seconds) >= 1)
      .sort((x, y) => y[1] - x[1])
      .slice(0, 5)
      .map(([g, v]) => `${g} ${pct(v, seconds).toFixed(1)}`)
      .join(', ');
    console.log(`     ${describe(p, owner).padEnd(26)} ${pct(used, seconds).toFixed(1).padStart(6)} %   ${threads}`);
  }
  console.log(`     ${'together'.padEnd(26)} ${pct(together, seconds).toFixed(1).padStart(6)} %`);
  const dt = (c1.at - c0.at) / 1000;
  const rate = (k) => ((c1[k] - c0[k]) / dt).toFixed(1);
  const hd = (c1['spectrum:hd'] - c0['spectrum:hd']) / dt;
  const rows = (c1.rows - c0.rows) / dt;
  const speed = Number.isFinite(c1.speed) ? c1.speed : null;
  const lost = speed && hd > 0 ? `${Math.max(0, 100 * (1 - (rows * speed) / hd)).toFixed(1)} %` : '?';
  console.log(
    `     main window per second: spectrum:hd ${rate('spectrum:hd')}, spectrum ${rate('spectrum')} frames received; ` +
      `waterfall rows ${rows.toFixed(1)} (speed ${speed ?? '?'}, frames not drawn ${lost}); spectrum redraws ${rate('redraws')}` +
      (Number.isFinite(c1.scopeDraws) ? `; scope frames drawn ${rate('scopeDraws')}` : '') +
      (c1.hidden ? ' (page hidden)' : ''),
  );
}

async function runPath(name, wav) {
  const xs = new XSession(SCREEN);
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-bench-native-'));
  const inspectors = [];
  try {
    await xs.start();
    const sim = await startSimulator(xs, wav);
    const home = path.join(dir, 'home');
    mkdirSync(home);
    const inspectorAddress = `127.0.0.1:${await freePort()}`;
    const logFile = path.join(dir, 'program.log');
    const program = xs.startProgram(PROGRAM, home, await freePort(), {
      ...PATH_ENV[name],
      SPDLOG_LEVEL: 'info',
      ZUV_WEB_INSPECTOR: '1',
      WEBKIT_INSPECTOR_HTTP_SERVER: inspectorAddress,
    }, { stderr: logFile });
    for (const title of ['ZUV-RTTY', 'ZUV-RTTY Bandmap', 'ZUV-RTTY Log']) await until(() => xs.windowNamed(title), `the window ${title}`);

    const labelOf = (url) => (/#(\w+)$/.exec(url)?.[1] ?? 'main');
    const listed = await until(async () => {
      const list = await listPages(inspectorAddress);
      const labels = new Set(list.map((p) => labelOf(p.url)));
      return ['main', 'bandmap', 'log'].every((l) => labels.has(l)) ? list : null;
    }, 'the three pages in the inspector');
    const pages = {};
    for (const label of ['main', 'bandmap', 'log']) {
      const entry = listed.find((p) => labelOf(p.url) === label);
      pages[label] = await PageInspector.open(entry.socket);
      inspectors.push(pages[label]);
    }
    const main = pages.main;
    await until(() => main.evaluate('!!document.querySelector("[data-window=main][data-started]")'), 'the main window to start');
    if (UNBATCHED && !(await main.evaluate(UNBATCH))) throw new Error('the main window did not connect again');
    await main.evaluate(INSTALL_COUNTERS);
    if (SPEED) await main.evaluate(`document.querySelector('.wf-controls [data-speed="${SPEED}"]')?.click()`);
    await main.evaluate(`globalThis.zuvBridge.invoke('tci_connect', { url: ${JSON.stringify(sim.url)} })`);
    await until(async () => (await main.evaluate(READ_COUNTERS)).rows > 20, 'waterfall rows', 30_000);

    await sleep(WARM_UP_MS);
    const tree = processTree(program.pid);
    // The main window creates the band map, then the log window: their web processes start in
    // that order.
    const owner = {};
    tree.filter((p) => p.comm.startsWith('WebKitWebProces')).forEach((p, i) => (owner[p.pid] = ['main window', 'band map', 'log'][i] ?? 'other'));
    const log = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
    const choice = /shell: web views (.*)/.exec(log())?.[1] ?? 'not reported';
    console.log(`\n-- rendering path "${name}": ${choice}${UNBATCHED ? '; the main window takes one event per message' : ''}`);
    await measure('receiving from the radio', main, tree, owner);

    // Nobody can see a minimised window: it should draw nothing.
    const mainWindow = xs.windowNamed('ZUV-RTTY');
    xs.x('xdotool', ['windowminimize', '--sync', mainWindow]);
    await sleep(WARM_UP_MS);
    await measure('receiving, the main window minimised', main, tree, owner);
    xs.x('xdotool', ['windowactivate', '--sync', mainWindow]);
    await sleep(WARM_UP_MS);

    // The page alone: the same frames replayed inside the main window at the radio's rate, the
    // radio disconnected. What is left is the page's own work and its drawing, without the road
    // of the events through the bridge and WebKit's network process.
    await main.evaluate(RECORD_TAPE);
    await main.evaluate('globalThis.zuvBridge.invoke("tci_disconnect", {})');
    await sleep(2000);
    await main.evaluate(START_REPLAY);
    await sleep(WARM_UP_MS);
    await measure('frames replayed inside the page', main, tree, owner);
    await main.evaluate(STOP_REPLAY);
    sim.child.stdin.end('quit\n');
  } finally {
    for (const i of inspectors) i.close();
    await xs.stopAll();
    await removeFolder(dir);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xprop', 'minimodem', 'sox']) {
    if (!have(tool)) {
      console.log(`skip: ${tool} is not installed`);
      return;
    }
  }
  for (const file of [PROGRAM, SIMULATOR]) if (!existsSync(file)) throw new Error(`not built: ${file}`);
  if (typeof WebSocket === 'undefined') throw new Error('run with node --experimental-websocket');
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-bench-band-'));
  try {
    const wav = makeRecording(dir);
    console.log(`native windows on Xvfb ${SCREEN.width}×${SCREEN.height} + openbox, simulator playing four RTTY stations in noise; ${SECONDS} s per path`);
    for (const name of PATHS) {
      if (!(name in PATH_ENV)) throw new Error(`unknown rendering path ${name}`);
      await runPath(name, wav);
    }
  } finally {
    await removeFolder(dir);
  }
}

main().catch((e) => {
  console.error(e?.stack ?? e);
  process.exitCode = 1;
});
