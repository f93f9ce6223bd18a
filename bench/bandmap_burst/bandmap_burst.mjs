// What a burst of DX-cluster spots costs (make bench): the program with its native windows (main,
// band map, log, cluster) on a virtual 1366×768 screen with openbox, the TCI radio simulator on
// 20 m and the DX-cluster simulator. Two loads:
//   - for comparison, no spots at all (the radio's audio and spectrum alone);
//   - a burst: 20 000 spot lines as fast as the program reads them (each its own call, all in the
//     20 m RTTY segment), then one marker spot; reported: how long until the band map shows the
//     marker (and the cluster window its line), the longest time the band map's page did not
//     answer, whether its clock (the ages) and its cluster indicator stayed, the processor time of
//     every process over the burst and the peak resident memory of each;
//   - a sustained rate: 200 spot lines a second (3000 calls, each spotted again every 15 s a few
//     hertz away, as a skimmer feed does) for ZUV_BURST_BENCH_SECONDS (default 30): the processor
//     share of every process and its resident memory.
// The band map's page is read through WebKit's remote inspector.
//
//     node --experimental-websocket bench/bandmap_burst/bandmap_burst.mjs
//
// ZUV_BUILD_DIR chooses the build (to compare with another one). Skips when Xvfb, openbox or
// xdotool is missing.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import path from 'node:path';
import { BUILD_DIR, PROGRAM, SIMULATOR, XSession, freePort, have, removeFolder, sleep, until } from '../../tests/native/x11.mjs';
import { PageInspector, listPages } from '../../tests/native/inspector.mjs';
import { cpuOf, processTree } from '../native_windows/procs.mjs';

const CLUSTER_SIM = path.join(BUILD_DIR, 'tools/cluster_sim/cluster_sim');
const SCREEN = { width: 1366, height: 768 };
const BURST = 20_000;
const RATE = 200;
const SECONDS = Number(process.env.ZUV_BURST_BENCH_SECONDS || 30);
const RIG_HZ = 14_085_000;
const MARKER = 'Z9END';

/** A simulator of ours with its output lines collected. */
function startTool(xs, file, args) {
  const child = xs.track(spawn(file, args, { stdio: ['pipe', 'pipe', 'ignore'] }));
  const lines = [];
  let rest = '';
  child.stdout.on('data', (d) => {
    const parts = (rest + d).split('\n');
    rest = parts.pop();
    for (const l of parts) if (!l.startsWith('rx ')) lines.push(l);
  });
  return { child, lines, send: (line) => child.stdin.write(`${line}\n`) };
}

const rssKb = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
};

function describe(proc, owner) {
  if (proc.comm.startsWith('WebKitWebProces')) return `web process (${owner[proc.pid] ?? 'other'})`;
  if (proc.comm.startsWith('WebKitNetworkPr')) return 'network process';
  return proc.comm;
}

/** Processor time of every process over a stretch, and its resident memory (peak and at the end). */
function meter(tree) {
  const before = Object.fromEntries(tree.map((p) => [p.pid, cpuOf(p.pid)]));
  const peak = Object.fromEntries(tree.map((p) => [p.pid, rssKb(p.pid)]));
  const t0 = process.hrtime.bigint();
  const timer = setInterval(() => {
    for (const p of tree) peak[p.pid] = Math.max(peak[p.pid], rssKb(p.pid));
  }, 250);
  return () => {
    clearInterval(timer);
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    return {
      seconds,
      rows: tree.map((p) => {
        const now = cpuOf(p.pid);
        const threads = Object.entries(now.threads).map(([name, t]) => [name, t - (before[p.pid].threads[name] ?? 0)]);
        return { p, cpu: now.total - before[p.pid].total, threads, peakKb: Math.max(peak[p.pid], rssKb(p.pid)), endKb: rssKb(p.pid) };
      }),
    };
  };
}

function report(title, m, owner, { share }) {
  console.log(`   ${title} (${m.seconds.toFixed(1)} s, load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on ${cpus().length} cores)`);
  let cpu = 0;
  for (const r of m.rows) {
    cpu += r.cpu;
    const used = share ? `${((100 * r.cpu) / m.seconds).toFixed(1).padStart(6)} % of a core` : `${r.cpu.toFixed(2).padStart(7)} s processor`;
    // The threads that spent most of it.
    const busiest = r.threads
      .filter(([, t]) => t >= 0.01 * m.seconds && t >= 0.05 * r.cpu)
      .sort((x, y) => y[1] - x[1])
      .slice(0, 4)
      .map(([name, t]) => `${name} ${share ? `${((100 * t) / m.seconds).toFixed(1)} %` : `${t.toFixed(1)} s`}`)
      .join(', ');
    console.log(`     ${describe(r.p, owner).padEnd(26)} ${used}   memory ${(r.endKb / 1024).toFixed(0).padStart(4)} MB (peak ${(r.peakKb / 1024).toFixed(0)} MB)   ${busiest}`);
  }
  console.log(`     ${'together'.padEnd(26)} ${share ? `${((100 * cpu) / m.seconds).toFixed(1).padStart(6)} % of a core` : `${cpu.toFixed(2).padStart(7)} s processor`}`);
}

const BANDMAP_STATE = `(() => {
  const m = globalThis.zuvBandmap;
  const shown = m.shown;
  return {
    now: m.now,
    shown: shown.length,
    marker: shown.some((s) => s.entry.call === ${JSON.stringify(MARKER)}),
    dot: !!document.querySelector('[data-cluster-dot]'),
    rows: document.querySelectorAll('[data-list] .row').length,
  };
})()`;
const CLUSTER_HAS_MARKER = `[...document.querySelectorAll('[data-traffic] .line')].some((l) => l.textContent.includes(${JSON.stringify(MARKER)}))`;

/** Calls of the sustained load: 3000 of them, each a few hertz away every time it comes again. */
function sustainedLine(n) {
  const k = n % 3000;
  const call = `K${k % 10}${String.fromCharCode(65 + (Math.floor(k / 10) % 26), 65 + (Math.floor(k / 260) % 26))}${String.fromCharCode(65 + (k % 7))}`;
  const hz = 14_080_000 + (k % 200) * 100 + ((n / 3000) | 0) % 3 * 20;
  return `line DX de SKIM-#: ${(hz / 1000).toFixed(2)} ${call} RTTY 20 dB 45 BPS CQ 1200Z`;
}

async function run() {
  const xs = new XSession(SCREEN);
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-bench-burst-'));
  const inspectors = [];
  try {
    await xs.start();
    const radio = startTool(xs, SIMULATOR, ['--port', '0', '--quiet']);
    const cluster = startTool(xs, CLUSTER_SIM, ['--port', '0', '--exit-on-eof']);
    const radioPort = await until(() => radio.lines.map((l) => /^listening (\d+)/.exec(l)?.[1]).find(Boolean), 'the radio simulator');
    const clusterPort = await until(() => cluster.lines.map((l) => /^listening (\d+)/.exec(l)?.[1]).find(Boolean), 'the cluster simulator');
    const home = path.join(dir, 'home');
    mkdirSync(home);
    const inspectorAddress = `127.0.0.1:${await freePort()}`;
    const program = xs.startProgram(PROGRAM, home, await freePort(), { ZUV_WEB_INSPECTOR: '1', WEBKIT_INSPECTOR_HTTP_SERVER: inspectorAddress });
    for (const title of ['ZUV-RTTY', 'ZUV-RTTY Bandmap', 'ZUV-RTTY Log']) await until(() => xs.windowNamed(title), `the window ${title}`);
    const labelOf = (url) => /#(\w+)$/.exec(url)?.[1] ?? 'main';
    const pageOf = async (label) => {
      const entry = await until(async () => (await listPages(inspectorAddress)).find((p) => labelOf(p.url) === label), `the ${label} page`);
      const page = await PageInspector.open(entry.socket);
      inspectors.push(page);
      return page;
    };
    const main = await pageOf('main');
    await until(() => main.evaluate('!!document.querySelector("[data-window=main][data-started]")'), 'the main window to start');
    // The cluster window, opened from the top bar as the operator does.
    await main.evaluate(`[...document.querySelectorAll('.top-bar button')].find((b) => b.textContent.trim() === 'Cluster').click()`);
    await until(() => xs.windowNamed('ZUV-RTTY Cluster'), 'the cluster window');
    const bandmap = await pageOf('bandmap');
    const clusterPage = await pageOf('cluster');

    await main.evaluate(`globalThis.zuvBridge.invoke('tci_connect', { url: 'ws://127.0.0.1:${radioPort}' })`);
    await until(() => main.evaluate('!!document.querySelector(".top-bar .dot.ok")'), 'the radio');
    await main.evaluate(`globalThis.zuvBridge.invoke('set_freq', { hz: ${RIG_HZ}, center: false })`);
    await until(async () => (await bandmap.evaluate('globalThis.zuvBandmap.rig.freq')) === RIG_HZ, 'the band map on 20 m');
    await main.evaluate(`globalThis.zuvBridge.invoke('cluster_connect', { host: '127.0.0.1', port: ${clusterPort}, call: 'I2ABC', password: '' })`);
    await until(() => cluster.lines.includes('login I2ABC'), 'the cluster login');
    cluster.send('line DX de SIM-#: 14061.0 K1OLD RTTY CQ 1200Z');
    await until(async () => (await bandmap.evaluate(BANDMAP_STATE)).dot, 'the first spot on the band map');
    await sleep(3000);

    const tree = processTree(program.pid);
    const owner = {};
    // The main window opens the band map, then the log; the cluster window came last.
    tree.filter((p) => p.comm.startsWith('WebKitWebProces')).forEach((p, i) => (owner[p.pid] = ['main window', 'band map', 'log', 'cluster'][i] ?? 'other'));
    console.log(`\nnative windows on Xvfb ${SCREEN.width}×${SCREEN.height} + openbox; radio on 20 m; build ${BUILD_DIR}`);

    // ---- what the windows cost without spots: the radio's audio and spectrum alone ----
    const quiet = meter(tree);
    await sleep(15_000);
    console.log('\n-- no spots (the radio simulator streaming, as during the loads below)');
    report('share of a core and memory over 15 s', quiet(), owner, { share: true });

    // ---- the burst ----
    const burst = meter(tree);
    const started = Date.now();
    const samples = [];
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const asked = Date.now();
        const s = await bandmap.evaluate(BANDMAP_STATE);
        samples.push({ ...s, asked, answered: Date.now() });
        await sleep(200);
      }
    })();
    cluster.send(`flood ${BURST}`);
    await until(() => cluster.lines.includes('flood done'), 'the flood', 600_000);
    const floodSeconds = (Date.now() - started) / 1000;
    cluster.send(`line DX de SIM-#: 14099.9 ${MARKER} RTTY CQ 1200Z`);
    await until(() => samples.at(-1)?.marker, 'the marker on the band map', 900_000);
    const bandmapSeconds = (Date.now() - started) / 1000;
    sampling = false;
    await sampler;
    await until(() => clusterPage.evaluate(CLUSTER_HAS_MARKER), 'the marker in the cluster window', 900_000);
    const clusterSeconds = (Date.now() - started) / 1000;
    const m = burst();
    // The page answers only between its tasks; its clock moves once a second while it is live.
    let longestSilence = 0;
    let clockStill = 0;
    let changedAt = samples[0].answered;
    for (let i = 0; i < samples.length; i++) {
      longestSilence = Math.max(longestSilence, samples[i].answered - samples[i].asked);
      if (i > 0 && samples[i].now !== samples[i - 1].now) changedAt = samples[i].answered;
      clockStill = Math.max(clockStill, samples[i].answered - changedAt);
    }
    const noDot = samples.filter((s) => !s.dot).length;
    console.log(`\n-- a burst of ${BURST} spots (the simulator wrote them in ${floodSeconds.toFixed(1)} s)`);
    console.log(`   band map current (shows the spot sent after the burst) ${bandmapSeconds.toFixed(1)} s after the burst began; cluster window ${clusterSeconds.toFixed(1)} s`);
    console.log(
      `   band map page: longest wait for an answer ${(longestSilence / 1000).toFixed(1)} s; its clock (the ages) stood still at most ${(clockStill / 1000).toFixed(1)} s; ` +
        `cluster indicator missing in ${noDot} of ${samples.length} looks; ${samples.at(-1).shown} stations shown, ${Math.max(...samples.map((s) => s.rows))} rows drawn at most`,
    );
    report('processor time and memory over the burst', m, owner, { share: false });

    // ---- the sustained rate ----
    await sleep(5000);
    // Lines go out on time even when this script's timers come late on a busy machine.
    let n = 0;
    const feedStart = Date.now();
    const feed = setInterval(() => {
      const due = Math.floor(((Date.now() - feedStart) * RATE) / 1000);
      while (n < due) cluster.send(sustainedLine(n++));
    }, 50);
    await sleep(10_000);
    const steady = meter(tree);
    await sleep(SECONDS * 1000);
    const s = steady();
    clearInterval(feed);
    console.log(`\n-- ${RATE} spots a second, sustained (${n} sent)`);
    report(`share of a core and memory over ${SECONDS} s, after 10 s of the same`, s, owner, { share: true });
    radio.child.stdin.end('quit\n');
    cluster.child.stdin.end('quit\n');
  } finally {
    for (const i of inspectors) i.close();
    await xs.stopAll();
    await removeFolder(dir);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xprop']) {
    if (!have(tool)) {
      console.log(`skip: ${tool} is not installed`);
      return;
    }
  }
  for (const file of [PROGRAM, SIMULATOR, CLUSTER_SIM]) if (!existsSync(file)) throw new Error(`not built: ${file}`);
  if (typeof WebSocket === 'undefined') throw new Error('run with node --experimental-websocket');
  await run();
}

main().catch((e) => {
  console.error(e?.stack ?? e);
  process.exitCode = 1;
});
