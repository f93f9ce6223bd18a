// A log of 100 000 QSOs through the page: imported from an ADIF file into a new log, written as
// the main window's automatic copy, and exported again. Prints the times, the renderer's script
// heap and the long tasks of each phase; fails on a task of 200 ms or more in the copy or the
// export while the machine has a core per runnable task. The import's tasks are reported: its
// reading, converting and creating run in a worker, but the log model of each window then takes
// the whole list at once (the log window adopts it, the main window reloads it). Runs only with
// ZUV_ADIF_BENCH=1 (make bench), not in every make test.
import assert from 'node:assert/strict';
import { appendFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openMainAndLog, until, watchMachine } from './helpers.mjs';

const COUNT = Number(process.env.ZUV_ADIF_BENCH_QSOS || 100_000);
const LONG_TASK_LIMIT_MS = 200;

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

/** Peak resident memory (MB) of the program started with this HOME, from /proc. */
function programPeakMb(home) {
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('zuv-rtty')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue;
      const kb = /VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      return kb ? +(Number(kb[1]) / 1024).toFixed(0) : null;
    } catch {
      // Gone or not ours.
    }
  }
  return null;
}

async function heapMb(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  return +(metrics.find((m) => m.name === 'JSHeapUsedSize').value / 2 ** 20).toFixed(1);
}

export const tests = [
  {
    name: `${COUNT} QSOs imported, exported and copied through the page`,
    alone: true, // measures the main thread: no other test runs meanwhile
    timeoutMs: 600_000,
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

        const program = await ctx.startProgram({ env: { ZUV_DIALOG_SCRIPT: script } });
        const { context, errors } = await ctx.openBrowser({ viewport: { width: 1360, height: 920 } });
        const { main, log } = await openMainAndLog(context, program.url);
        const status = async () => (await log.locator('[data-line=status]').allTextContents())[0] ?? '';
        const heapBefore = await heapMb(log);
        let stopLog = await watchLongTasks(log);
        let stopMain = await watchLongTasks(main);

        // Import: the log window reads the file into a new log; the main window follows.
        appendFileSync(script, `${JSON.stringify(source)}\n`);
        await log.locator('[data-button=logs]').click();
        let t0 = Date.now();
        await log.locator('[data-button=import-adif]').click();
        await until(async () => /^Imported|failed/.test(await status()), { timeout: 300_000, what: 'the import' });
        const importMs = Date.now() - t0;
        assert.equal(await status(), `Imported ${COUNT} QSOs into new log "big contest"`);
        await log.locator('.qso-table tbody tr[data-id]').first().waitFor();
        await until(async () => (await main.evaluate(() => globalThis.zuvLog.qsos.length)) === COUNT, { timeout: 300_000, what: 'the main window to reload' });
        const importLong = { log: await stopLog(), main: await stopMain() };

        // The main window's automatic copy of the new log, 800 ms after it changed.
        const machine = watchMachine();
        stopMain = await watchLongTasks(main);
        const copy = path.join(program.home, 'Documents/ZUV-RTTY/big contest.adi');
        t0 = Date.now();
        await until(
          () => {
            try {
              return statSync(copy).size > 0 && readFileSync(copy, 'utf8').split('<EOR>').length === COUNT + 1;
            } catch {
              return false;
            }
          },
          { timeout: 300_000, what: 'the automatic copy' },
        );
        const copyMs = Date.now() - t0;
        const copyLong = await stopMain();

        // Export from the log window.
        stopLog = await watchLongTasks(log);
        appendFileSync(script, `${JSON.stringify(out)}\n`);
        t0 = Date.now();
        await log.locator('[data-button=export-adif]').click();
        await until(async () => /^Saved|failed/.test(await status()), { timeout: 300_000, what: 'the export' });
        const exportMs = Date.now() - t0;
        assert.equal(await status(), `Saved ${COUNT} QSOs to ${out}`);
        const exportLong = await stopLog();

        const heapAfter = await heapMb(log);
        const mb = (p) => +(statSync(p).size / 2 ** 20).toFixed(1);
        console.log(
          `        ${COUNT} QSOs: file ${mb(source)} MB; import ${importMs} ms (click to status, log window); ` +
            `automatic copy ${copyMs} ms after the main window took the log (${mb(copy)} MB); export ${exportMs} ms (${mb(out)} MB)`,
        );
        console.log(`        renderer script heap: ${heapBefore} MB before, ${heapAfter} MB after (both windows); program's peak resident memory ${programPeakMb(program.home)} MB`);
        console.log(
          `        long tasks (ms): import: log window ${JSON.stringify(importLong.log)}, main window ${JSON.stringify(importLong.main)}; ` +
            `copy (main window) ${JSON.stringify(copyLong)}; export (log window) ${JSON.stringify(exportLong)}`,
        );
        assert.deepEqual(errors, []);
        const over = [...copyLong, ...exportLong].filter((d) => d >= LONG_TASK_LIMIT_MS);
        const quiet = machine();
        if (quiet.quiet) assert.deepEqual(over, [], `tasks of ${LONG_TASK_LIMIT_MS} ms or more (${quiet.text})`);
        else console.log(`        machine loaded (${quiet.text}): long tasks reported, not asserted`);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];
