// The waterfall under the back end's full rate: the simulator plays RTTY, both spectrum streams and
// the scope arrive at ~47 frames a second each, the waterfall paints a row for every frame (speed
// "Fast"). Over 60 s the page paints rows within 10 % of the high-resolution frames' rate and the
// browser reports no long task (50 ms or more). The long tasks are asserted only while the machine
// has a core for every runnable task; on a machine loaded beyond that they are reported.
// Prints the rates, the long tasks, the JS heap and the main thread's time per frame.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { longTasks, openWindow, watchMachine } from './helpers.mjs';

const MEASURE_MS = 60_000;

export const tests = [
  {
    name: 'full-rate spectra and scope: no long task over 60 s, one row per frame',
    alone: true, // measures the main thread: no other test runs meanwhile
    timeoutMs: 120_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const dir = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-wfload-'));
      try {
        writeFileSync(path.join(dir, 'text.txt'), 'CQ TEST DE IK2XYZ IK2XYZ PSE K\n'.repeat(3));
        execFileSync('sh', ['-c', 'minimodem --tx rtty -M 2125 -S 2295 -R 48000 --float-samples -f band.wav < text.txt'], { cwd: dir });
        const sim = await startSimulator(['--rx-wav', path.join(dir, 'band.wav'), '--quiet']);
        const program = await startProgram();
        const { context } = await openBrowser({ viewport: { width: 1360, height: 920 } });
        const main = await openWindow(context, program.url);
        await main.locator('.wf-controls button:text-is("Fast")').click();
        await main.locator('.wf-controls button.on:text-is("Fast")').waitFor();
        await main.evaluate(async () => {
          globalThis.frames = { 'spectrum:hd': 0, spectrum: 0, scope: 0 };
          for (const s of Object.keys(globalThis.frames)) await globalThis.zuvBridge.listen(s, () => globalThis.frames[s]++);
        });
        await main.locator('.top-bar input.url').fill(sim.url);
        await main.locator('.top-bar button.connect').click();
        await main.locator('.top-bar .dot.ok').waitFor({ timeout: 20_000 });
        await main.waitForFunction(() => globalThis.frames['spectrum:hd'] > 50, null, { timeout: 15_000 });

        const cdp = await context.newCDPSession(main);
        await cdp.send('Performance.enable');
        const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
        const counters = () =>
          main.evaluate(() => ({
            ...globalThis.frames,
            heap: performance.memory?.usedJSHeapSize ?? 0,
            rows: Number(document.querySelector('canvas[data-waterfall]').dataset.rows ?? 0),
            redraws: Number(document.querySelector('canvas[data-spectrum]').dataset.redraws ?? 0),
          }));

        const machine = watchMachine();
        const m0 = await metrics();
        const c0 = await counters();
        const long = await longTasks(main, MEASURE_MS);
        // The counters are published every 500 ms: let the last tick pass.
        await new Promise((r) => setTimeout(r, 600));
        const m1 = await metrics();
        const c1 = await counters();
        const d = Object.fromEntries(Object.keys(c1).map((k) => [k, c1[k] - c0[k]]));
        const seconds = MEASURE_MS / 1000;
        const perFrameMs = ((m1.TaskDuration - m0.TaskDuration) * 1000) / d['spectrum:hd'];
        const scriptPerFrameMs = ((m1.ScriptDuration - m0.ScriptDuration) * 1000) / d['spectrum:hd'];
        console.log(
          `        per second: hd ${(d['spectrum:hd'] / seconds).toFixed(1)}, spectrum ${(d.spectrum / seconds).toFixed(1)}, scope ${(d.scope / seconds).toFixed(1)}, ` +
            `rows ${(d.rows / seconds).toFixed(1)}, spectrum redraws ${(d.redraws / seconds).toFixed(1)}; main thread ${perFrameMs.toFixed(2)} ms per frame ` +
            `(script ${scriptPerFrameMs.toFixed(2)} ms); JS heap ${(c0.heap / 1e6).toFixed(1)} → ${(c1.heap / 1e6).toFixed(1)} MB; long tasks: ${JSON.stringify(long)}`,
        );
        assert.ok(d['spectrum:hd'] > 30 * seconds && d.scope > 30 * seconds, JSON.stringify(d));
        assert.ok(Math.abs(d.rows - d['spectrum:hd']) <= 0.1 * d['spectrum:hd'], `rows ${d.rows} for ${d['spectrum:hd']} frames`);
        const busy = machine();
        if (busy.quiet) assert.deepEqual(long, [], `tasks of 50 ms or more (${busy.text})`);
        else console.log(`        machine loaded (${busy.text}): long tasks reported, not asserted`);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];
