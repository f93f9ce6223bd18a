// A log of 250 000 QSOs through the page: imported from an ADIF file into a new log (the worker
// reads and converts it and sends log_create, the program stores it, both windows take it), written
// as the main window's automatic copy, and exported again. Each step prints its figures as soon as
// it ends, so a step that fails still leaves those of the steps before it: its time, the peak
// resident memory and processor time of the program and of each renderer process over that step
// (the ADIF worker is a thread of its window's renderer), the windows' script heaps after it and
// their long tasks. Fails on a task of 200 ms or more in the copy or the export while the machine
// has a core per runnable task. ZUV_ADIF_BENCH_QSOS changes the count. Runs only with
// ZUV_ADIF_BENCH=1 (make bench), not in every make test.
// The browser's DevTools session that drives the pages receives a copy of every WebSocket frame:
// a message of tens of megabytes (the read file, the created or opened log) costs here about twice
// its time in a browser that nobody drives, so the steps' times are upper bounds.
import assert from 'node:assert/strict';
import { appendFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { logsDir, openMainAndLog, until, watchMachine } from './helpers.mjs';
import { cpuSeconds, peakMb, programPid, rendererPids, resetPeak, residentMb } from './processFigures.mjs';

const COUNT = Number(process.env.ZUV_ADIF_BENCH_QSOS || 250_000);
const LONG_TASK_LIMIT_MS = 200;
const STEP_TIMEOUT_MS = 300_000;

const NAMES = ['JÖRG', 'JOSÉ', 'ŁUKASZ', 'ИВАН', 'ΔΗΜΗΤΡΗΣ', '李 华', '😀 SMILEY', "O'NEIL", 'BJØRN'];
const field = (name, value) => `<${name}:${Buffer.byteLength(value)}>${value} `;

/** A contest log of `n` QSOs as another logger writes it. */
function bigAdif(n) {
  const parts = ['<ADIF_VER:5>3.1.4 <PROGRAMID:8>BenchLog <EOH>\n'];
  const start = Date.UTC(2024, 2, 5);
  for (let i = 0; i < n; i++) {
    const t = new Date(start + i * 7000);
    const date = t.toISOString().slice(0, 10).replaceAll('-', '');
    const time = t.toISOString().slice(11, 19).replaceAll(':', '');
    parts.push(
      field('CALL', `K${i % 10}${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(65 + ((i / 26) | 0) % 26)}${i % 7}`) +
        field('QSO_DATE', date) +
        field('TIME_ON', time) +
        field('FREQ', (14.08 + (i % 1000) / 1e6).toFixed(6)) +
        field('MODE', i % 5 ? 'RTTY' : 'CW') +
        field('RST_SENT', '599') +
        field('RST_RCVD', '599') +
        field('STX', String(i + 1).padStart(3, '0')) +
        field('SRX_STRING', `${(i % 40) + 1} NY`) +
        field('NAME', NAMES[i % NAMES.length]) +
        (i % 3 ? '' : field('COMMENT', 'tnx 📻')) +
        '<EOR>\n',
    );
  }
  return parts.join('');
}

/** Starts recording long tasks in a page; the returned function stops and answers their lengths. */
async function watchLongTasks(page) {
  await page.evaluate(() => {
    globalThis.benchLong = [];
    globalThis.benchObserver = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) globalThis.benchLong.push(Math.round(e.duration));
    });
    globalThis.benchObserver.observe({ type: 'longtask', buffered: false });
  });
  return () =>
    page.evaluate(() => {
      globalThis.benchObserver.disconnect();
      return globalThis.benchLong;
    });
}

async function heapMb(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  return Math.round(metrics.find((m) => m.name === 'JSHeapUsedSize').value / 2 ** 20);
}

/**
 * The renderer process of each window: the one whose resident memory grows while the window holds
 * 128 MB of its own for a moment. Answers the renderers with the labels of the windows they hold.
 */
async function renderersOf(windows) {
  const pids = rendererPids();
  const labels = new Map(pids.map((pid) => [pid, []]));
  for (const [label, page] of Object.entries(windows)) {
    const before = new Map(pids.map((pid) => [pid, residentMb(pid) ?? 0]));
    await page.evaluate(() => {
      globalThis.benchProbe = new Uint8Array(128 << 20).fill(1);
    });
    const grown = pids.find((pid) => (residentMb(pid) ?? 0) - before.get(pid) > 100);
    await page.evaluate(() => {
      globalThis.benchProbe = null;
    });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.detach();
    if (grown) labels.get(grown).push(label);
  }
  return [...labels].map(([pid, held]) => ({ pid, name: held.length ? `renderer of ${held.join(' + ')}` : 'other renderer' }));
}

/** One step of the measurement: runs it with the processes' peaks reset, then prints its figures. */
async function measure(step, processes, windows, run) {
  for (const p of processes) {
    resetPeak(p.pid);
    p.cpu = cpuSeconds(p.pid);
  }
  const stops = {};
  for (const [label, page] of Object.entries(windows)) stops[label] = await watchLongTasks(page);
  const t0 = Date.now();
  const said = await run(t0);
  const ms = Date.now() - t0;
  const long = {};
  for (const [label, stop] of Object.entries(stops)) long[label] = await stop();
  const peaks = processes.map((p) => `${p.name} ${peakMb(p.pid)} MB (${(cpuSeconds(p.pid) - p.cpu).toFixed(1)} s cpu)`);
  const heaps = [];
  for (const [label, page] of Object.entries(windows)) heaps.push(`${label} ${await heapMb(page)} MB`);
  console.log(`        ${step}: ${(ms / 1000).toFixed(1)} s${said ? ` (${said})` : ''}`);
  console.log(`          peak resident memory: ${peaks.join(', ')}`);
  console.log(`          script heaps after it: ${heaps.join(', ')}; long tasks (ms): ${Object.entries(long).map(([l, t]) => `${l} ${JSON.stringify(t)}`).join(', ')}`);
  return long;
}

/** The log files in the program's log folder. */
const logFiles = (home) => (existsSync(logsDir(home)) ? readdirSync(logsDir(home)).filter((f) => /^[^.]+\.json$/.test(f) && f !== 'index.json') : []);

/** The number of records in an ADIF file. */
function recordsIn(file) {
  const bytes = readFileSync(file);
  let n = 0;
  for (let at = bytes.indexOf('<EOR>'); at >= 0; at = bytes.indexOf('<EOR>', at + 5)) n++;
  return n;
}

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

export const tests = [
  {
    name: `${COUNT} QSOs imported, copied and exported through the page`,
    alone: true, // measures the main thread: no other test runs meanwhile
    timeoutMs: 3 * STEP_TIMEOUT_MS,
    async run(ctx) {
      if (process.env.ZUV_ADIF_BENCH !== '1') {
        console.log('        skipped: set ZUV_ADIF_BENCH=1 (make bench runs it)');
        return;
      }
      const dir = mkdtempSync(path.join(tmpdir(), 'zuv-bench-adif-'));
      try {
        const script = path.join(dir, 'dialogs.txt');
        writeFileSync(script, '');
        const source = path.join(dir, 'big contest.adi');
        writeFileSync(source, bigAdif(COUNT));
        const out = path.join(dir, 'big out.adi');
        const mb = (p) => (statSync(p).size / 2 ** 20).toFixed(1);
        console.log(`        ${COUNT} QSOs, file ${mb(source)} MB`);

        const program = await ctx.startProgram({ env: { ZUV_DIALOG_SCRIPT: script } });
        const { context, errors } = await ctx.openBrowser({ viewport: { width: 1360, height: 920 } });
        const { main, log } = await openMainAndLog(context, program.url);
        const windows = { main, log };
        const processes = [{ pid: programPid(program.home), name: 'program' }, ...(await renderersOf(windows))];
        const status = async () => (await log.locator('[data-line=status]').allTextContents())[0] ?? '';
        const copyError = async () => (await log.locator('[data-line=adif].error').allTextContents())[0] ?? '';

        // Import: the log window's worker reads the file and creates the log; both windows take it.
        appendFileSync(script, `${JSON.stringify(source)}\n`);
        await log.locator('[data-button=logs]').click();
        const before = new Set(logFiles(program.home));
        await measure('import (click to both windows holding the log)', processes, windows, async (t0) => {
          await log.locator('[data-button=import-adif]').click();
          const stored = until(() => logFiles(program.home).some((f) => !before.has(f)), { timeout: STEP_TIMEOUT_MS, what: 'the stored log' }).then(
            () => `stored by the program at ${seconds(Date.now() - t0)}`,
            () => 'never stored',
          );
          await until(async () => /^Imported|failed/.test(await status()), { timeout: STEP_TIMEOUT_MS, what: 'the import' });
          const logTook = Date.now() - t0;
          assert.equal(await status(), `Imported ${COUNT} QSOs into new log "big contest"`);
          await until(async () => (await main.evaluate(() => globalThis.zuvLog.qsos.length)) === COUNT, { timeout: STEP_TIMEOUT_MS, what: 'the main window to take the log' });
          return `${await stored}, log window ${seconds(logTook)}, main window ${seconds(Date.now() - t0)}`;
        });

        // The main window's automatic copy of the new log, 800 ms after it took it.
        const machine = watchMachine();
        const copy = path.join(program.home, 'Documents/ZUV-RTTY/big contest.adi');
        const copyLong = await measure('automatic copy (main window holding the log to the file written)', processes, windows, async () => {
          await until(
            async () => {
              const error = await copyError();
              if (error) throw new Error(`the automatic copy failed: ${error}`);
              return existsSync(copy);
            },
            { timeout: STEP_TIMEOUT_MS, what: 'the automatic copy' },
          );
          return `${mb(copy)} MB`;
        });
        assert.equal(recordsIn(copy), COUNT);

        // Export from the log window.
        appendFileSync(script, `${JSON.stringify(out)}\n`);
        const exportLong = await measure('export (click to saved)', processes, windows, async () => {
          await log.locator('[data-button=export-adif]').click();
          await until(async () => /^Saved|failed/.test(await status()), { timeout: STEP_TIMEOUT_MS, what: 'the export' });
          assert.equal(await status(), `Saved ${COUNT} QSOs to ${out}`);
          return `${mb(out)} MB`;
        });
        assert.equal(recordsIn(out), COUNT);

        assert.deepEqual(errors, []);
        const over = [...copyLong.main, ...exportLong.log].filter((d) => d >= LONG_TASK_LIMIT_MS);
        const quiet = machine();
        if (quiet.quiet) assert.deepEqual(over, [], `tasks of ${LONG_TASK_LIMIT_MS} ms or more (${quiet.text})`);
        else console.log(`        machine loaded (${quiet.text}): long tasks reported, not asserted`);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];
