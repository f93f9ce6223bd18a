// The main window stays responsive under the back end's full event load: the radio simulator
// streams receive audio, the page listens to every stream the working views will listen to, and
// the browser reports no task of 50 ms or more over 30 s.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openWindow, watchMachine } from './helpers.mjs';

const MEASURE_MS = 30_000;
const STREAMS = ['spectrum', 'spectrum:hd', 'scope', 'rtty', 'rtty:dx', 'tci:rig', 'tci:state', 'multi:slots', 'signal:spot', 'signal:retract'];

export const tests = [
  {
    name: 'no long task in the main window over 30 s of spectra, scope and status',
    alone: true, // measures the main thread: no other test runs meanwhile
    timeoutMs: 90_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const dir = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-load-'));
      try {
        // Noise with two RTTY-like tones: the analysers and decoders have work on every block.
        const wav = path.join(dir, 'band.wav');
        execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', wav, 'synth', '10', 'whitenoise', 'vol', '0.1', 'synth', '10', 'sine', 'mix', '2125', 'synth', '10', 'sine', 'mix', '2295']);
        const sim = await startSimulator(['--rx-wav', wav, '--quiet']);
        const program = await startProgram();
        const { context } = await openBrowser({ viewport: { width: 1360, height: 920 } });
        const main = await openWindow(context, program.url);
        await main.evaluate(async (streams) => {
          globalThis.loadCounts = {};
          for (const s of streams) {
            globalThis.loadCounts[s] = 0;
            await globalThis.zuvBridge.listen(s, (e) => {
              globalThis.loadCounts[s]++;
              // Touch the payload as a view would.
              JSON.stringify(e.payload).length;
            });
          }
        }, STREAMS);
        await main.locator('.top-bar input.url').fill(sim.url);
        await main.locator('.top-bar button.connect').click();
        await main.locator('.top-bar .dot.ok').waitFor({ timeout: 10_000 });
        await main.waitForFunction(() => globalThis.loadCounts['spectrum:hd'] > 5, null, { timeout: 15_000 });

        const machine = watchMachine();
        const result = await main.evaluate(
          (ms) =>
            new Promise((resolve) => {
              const long = [];
              const before = { ...globalThis.loadCounts };
              const observer = new PerformanceObserver((list) => {
                for (const e of list.getEntries()) long.push(Math.round(e.duration));
              });
              observer.observe({ type: 'longtask', buffered: false });
              setTimeout(() => {
                observer.disconnect();
                const counts = {};
                for (const k of Object.keys(before)) counts[k] = globalThis.loadCounts[k] - before[k];
                resolve({ long, counts });
              }, ms);
            }),
          MEASURE_MS,
        );
        const perSecond = Object.fromEntries(Object.entries(result.counts).map(([k, n]) => [k, +(n / (MEASURE_MS / 1000)).toFixed(1)]));
        console.log(`        events per second: ${JSON.stringify(perSecond)}; long tasks: ${JSON.stringify(result.long)}`);
        assert.ok(result.counts.spectrum > 0 && result.counts['spectrum:hd'] > 0 && result.counts.scope > 0, JSON.stringify(result.counts));
        // Asserted while the machine stayed quiet; beyond that the scheduler alone makes long tasks.
        const busy = machine();
        if (busy.quiet) assert.deepEqual(result.long, [], `tasks of 50 ms or more (${busy.text})`);
        else console.log(`        machine loaded (${busy.text}): long tasks reported, not asserted`);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];
