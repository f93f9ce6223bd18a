// The DX cluster against the real program and the cluster simulator: the settings tab, the cluster
// window (login, traffic, spots, commands, preset buttons, text that looks like markup), the
// disconnect with "B", and a flood of lines under a steady stream of spots.
import assert from 'node:assert/strict';
import { openWindow, watchMachine, screenshot, setLanguage, storedSettings, until } from './helpers.mjs';

const trafficLines = (page) => page.locator('[data-traffic] .line');
const lastLines = (page, n) => trafficLines(page).evaluateAll((els, k) => els.slice(-k).map((e) => e.textContent), n);

const TASK_EVENTS = new Set(['ThreadControllerImpl::RunTask', 'RunTask']);

/**
 * Records the page's tasks with the browser's tracing: `stop()` gives, for each task of the page's
 * main thread, its length on the clock and the processor time it used. A task that waited for the
 * processor on a loaded machine is long on the clock but not in processor time. Only the top-level
 * task events are recorded: the detailed timeline costs the page as much again as its own work.
 */
async function traceTasks(context, page) {
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['toplevel'], enableSampling: false } });
  return {
    async stop() {
      await cdp.send('Tracing.end');
      await complete;
      const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
      return events
        .filter((e) => TASK_EVENTS.has(e.name) && e.ph === 'X' && main.has(`${e.pid}:${e.tid}`))
        .map((e) => ({ wallMs: (e.dur ?? 0) / 1000, cpuMs: (e.tdur ?? 0) / 1000 }));
    },
  };
}

/** Opens the main, settings and cluster windows and connects to the simulator through the settings. */
async function connect({ startProgram, openBrowser, startClusterSim }, simArgs = []) {
  const sim = await startClusterSim(simArgs);
  const program = await startProgram();
  const browser = await openBrowser({ viewport: { width: 780, height: 540 } });
  const { context } = browser;
  const main = await openWindow(context, program.url);
  const settings = await openWindow(context, program.url, 'settings');
  const cluster = await openWindow(context, program.url, 'cluster');
  await settings.locator('[data-tab=cluster]').click();
  const field = (name) => settings.locator(`input[data-field=${name}]`);
  await field('host').fill(' 127.0.0.1 ');
  await field('host').press('Tab');
  await field('port').fill(String(sim.port));
  await field('port').press('Tab');
  await field('call').fill(' i2abc ');
  await field('call').press('Tab');
  await until(async () => (await storedSettings(settings))?.cluster?.call === 'I2ABC', { what: 'the call to be stored' });
  const stored = (await storedSettings(settings)).cluster;
  assert.deepEqual([stored.host, stored.port, stored.call, stored.enabled], ['127.0.0.1', sim.port, 'I2ABC', false]);
  assert.match(await cluster.locator('[data-placeholder]').textContent(), /^Cluster not connected — tick Cluster above/);
  assert.equal(await cluster.locator('input[data-field=command]').evaluate((e) => document.activeElement === e), true);

  // The window's Cluster box: the main window connects, the simulator sees the login.
  await cluster.locator('input[data-field=enabled]').check();
  await until(() => sim.lines.includes('login I2ABC'), { what: 'the login' });
  await cluster.locator('[data-cluster-status].connected').waitFor();
  return { sim, program, main, settings, cluster, errors: browser.errors };
}

export const tests = [
  {
    name: 'the cluster window logs in, shows traffic and spots as text, sends commands and buttons, and says goodbye',
    timeoutMs: 90_000,
    async run(ctx) {
      const { sim, main, settings, cluster, errors } = await connect(ctx);
      assert.equal(await cluster.locator('[data-cluster-status]').textContent(), `Connected to 127.0.0.1:${sim.port}`);
      await until(async () => (await lastLines(cluster, 1))[0]?.includes('dxspider >'), { what: 'the greeting' });
      const all = await trafficLines(cluster).allTextContents();
      assert.ok(all.includes(`*** Connecting to 127.0.0.1:${sim.port}…`), all.join('\n'));
      assert.ok(all.includes(`*** Connected to 127.0.0.1:${sim.port}`));
      assert.equal(await settings.locator('[data-cluster-status]').textContent(), `Connected to 127.0.0.1:${sim.port}`);

      // A command from the command line: echoed, answered with three spot lines.
      const command = cluster.locator('input[data-field=command]');
      await command.fill('  sh/dx 30  ');
      await command.press('Enter');
      await until(() => sim.received().includes('sh/dx 30'), { what: 'the command at the cluster' });
      await until(async () => (await cluster.locator('[data-traffic] .line.spot').count()) >= 3, { what: 'the spots' });
      assert.ok((await trafficLines(cluster).allTextContents()).includes('> sh/dx 30'));
      assert.equal(await cluster.locator('[data-traffic] .line.sent').first().textContent(), '> sh/dx 30');
      assert.equal(await command.inputValue(), '');
      await command.press('ArrowUp');
      assert.equal(await command.inputValue(), 'sh/dx 30');
      await command.press('ArrowDown');
      assert.equal(await command.inputValue(), '');

      // Cluster text is text: markup in a line and in a spot's comment is shown, never run.
      const markup = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
      sim.send(`line ${markup}`);
      sim.send('line DX de N0CALL: 14080.5 X0ABC <i>rtty</i> &amp; cq 1234Z');
      await until(async () => (await lastLines(cluster, 1))[0]?.startsWith('DX de N0CALL'), { what: 'the markup lines' });
      assert.deepEqual(await lastLines(cluster, 2), [markup, 'DX de N0CALL: 14080.5 X0ABC <i>rtty</i> &amp; cq 1234Z']);
      assert.equal(await cluster.locator('[data-traffic] img, [data-traffic] b, [data-traffic] i').count(), 0);
      assert.equal(await cluster.evaluate(() => window.__pwned), undefined);

      // Preset buttons: one command, then two in order.
      await cluster.locator('[data-preset="1"]').click();
      await cluster.locator('[data-preset="5"]').click();
      await until(() => sim.received().includes('accept/spots on hf/rtty'), { what: 'the button commands' });
      const got = sim.received();
      assert.deepEqual(got.slice(got.indexOf('sh/dx 30') + 1), ['sh/dx 30', 'clear/spots all', 'accept/spots on hf/rtty']);

      // Editing a free button with a right-click; it then sends its command.
      await cluster.locator('[data-preset="12"]').click({ button: 'right' });
      await cluster.locator('[data-button-editor] input[data-field=label]').fill('SH/WWV');
      await cluster.locator('[data-button-editor] input[data-field=command]').fill(' sh/wwv ');
      await cluster.locator('[data-button-editor] [data-action=ok]').click();
      assert.equal(await cluster.locator('[data-preset="12"]').textContent(), 'SH/WWV');
      assert.deepEqual((await storedSettings(cluster)).cluster.macros[11], { label: 'SH/WWV', command: 'sh/wwv' });
      await cluster.locator('[data-preset="12"]').click();
      await until(() => sim.received().includes('sh/wwv'), { what: 'the edited button' });

      // A port that rounds outside 1..65535 is not stored (and does not reconnect).
      const port = settings.locator('input[data-field=port]');
      await port.fill('65535.6');
      await port.press('Tab');
      assert.equal(await port.inputValue(), String(sim.port));
      assert.equal((await storedSettings(settings)).cluster.port, sim.port);

      await screenshot(cluster, 'cluster-window-en');
      await screenshot(settings, 'settings-cluster-en');
      await setLanguage(main, 'it');
      await until(async () => (await cluster.locator('[data-cluster-status]').textContent()) === `Connesso a 127.0.0.1:${sim.port}`, { what: 'Italian' });
      await screenshot(cluster, 'cluster-window-it');
      await screenshot(settings, 'settings-cluster-it');
      await setLanguage(main, 'en');

      // Unticking sends B (bye) and shows it before "Cluster off".
      await cluster.locator('input[data-field=enabled]').uncheck();
      await until(async () => (await lastLines(cluster, 1))[0] === '*** Cluster off', { what: 'Cluster off' });
      assert.ok(sim.received().includes('B'));
      const tail = await lastLines(cluster, 6);
      assert.ok(tail.indexOf('> B') >= 0 && tail.indexOf('> B') < tail.indexOf('*** Cluster off'), tail.join('\n'));
      // Sending now fails with the back end's text in the traffic.
      await command.fill('who');
      await command.press('Enter');
      await until(async () => (await lastLines(cluster, 1))[0] === '*** Cluster not connected (Settings -> Cluster)', { what: 'the send failure' });
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'accepted cluster spots go on the radio: inside the band\'s skimmer segment, from a spotter of the chosen continents',
    timeoutMs: 90_000,
    async run({ startProgram, openBrowser, startSimulator, startClusterSim }) {
      const radio = await startSimulator();
      const sim = await startClusterSim();
      const program = await startProgram();
      const { context, errors } = await openBrowser();
      // The band map places its own stations while it is open: it stays closed here.
      const settings = await openWindow(context, program.url, 'settings');
      await settings.evaluate(
        ({ port, tci }) => {
          localStorage.setItem('zuv-rtty.bandmapOpen', '0');
          const s = JSON.parse(localStorage.getItem('zuv-rtty.settings') ?? '{}');
          const cluster = { ...(s.cluster ?? {}), host: '127.0.0.1', port, call: 'I2ABC', enabled: true, continents: ['EU'] };
          localStorage.setItem('zuv-rtty.settings', JSON.stringify({ ...s, tciUrl: tci, cluster }));
        },
        { port: sim.port, tci: radio.url },
      );
      const main = await openWindow(context, program.url);
      await until(() => sim.lines.includes('login I2ABC'), { what: 'the login' });
      await main.locator('.top-bar button.connect').click();
      await main.locator('.top-bar .dot.ok').waitFor({ timeout: 10_000 });
      // The radio sits on 40 m (7.040 MHz); its 100 kHz skimmer segment is 7.030 to 7.130 MHz.
      const spots = [
        ['DL1ABC', '7040.5', 'X0IN'], // accepted
        ['DL1ABC', '7200.0', 'X0OUT'], // outside the segment
        ['K1ABC', '7050.0', 'X0NA'], // a spotter of North America: not EU
        ['DL1ABC', '14080.0', 'X0BAND'], // accepted, but not on the radio's band
      ];
      for (const [spotter, khz, call] of spots) sim.send(`line DX de ${spotter}: ${khz} ${call} rtty <b>cq</b> 1234Z`);
      const placed = () => radio.received().filter((t) => /^spot:/i.test(t));
      await until(() => placed().some((t) => t.includes('X0IN')), { timeout: 15_000, what: 'the spot on the radio' }).catch((e) => {
        throw new Error(`${e.message}; the radio got: ${radio.received().slice(-20).join(' ')}`);
      });
      // Two more placing rounds: the others never come.
      await new Promise((r) => setTimeout(r, 4500));
      const all = placed();
      assert.ok(all.some((t) => /^spot:X0IN,RTTY,7040500,\d+,RTTY CLUSTER de DL1ABC;$/i.test(t)), all.join(' '));
      for (const call of ['X0OUT', 'X0NA', 'X0BAND']) assert.ok(!all.some((t) => t.includes(call)), `${call} placed: ${all.join(' ')}`);
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'a flood of 10000 lines with spots at 50 a second: the line limit holds and no long task runs',
    alone: true, // measures the main thread: no other test runs meanwhile
    timeoutMs: 120_000,
    async run(ctx) {
      const { sim, cluster, errors } = await connect(ctx, ['--spots-every', '20']);
      await cluster.evaluate(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.__longTasks.push(Math.round(e.duration));
        }).observe({ type: 'longtask' });
      });
      const trace = await traceTasks(cluster.context(), cluster);
      // The flood's last line and the line after it are recorded as the list draws them: on a loaded
      // machine the window works through the flood seconds behind it, and the periodic spots that
      // came meanwhile push both out of the list at once.
      await cluster.evaluate(() => {
        window.__drawn = [];
        new MutationObserver((changes) => {
          for (const change of changes)
            for (const node of change.addedNodes)
              for (const text of ['W9LMB', 'END OF FLOOD'])
                if (node.textContent.includes(text) && !window.__drawn.includes(text)) window.__drawn.push(text);
        }).observe(document.querySelector('[data-traffic]'), { childList: true, subtree: true });
      });
      const machine = watchMachine();
      const started = Date.now();
      sim.send('flood 10000');
      await until(() => sim.lines.includes('flood done'), { timeout: 60_000, what: 'the flood' });
      sim.send('line END OF FLOOD');
      const drawn = () => cluster.evaluate(() => window.__drawn);
      await until(async () => (await drawn()).includes('END OF FLOOD'), { timeout: 60_000, what: 'the end of the flood' }).catch(async (e) => {
        const l = await trafficLines(cluster).allTextContents();
        throw new Error(`${e.message}: ${l.length} lines, last: ${JSON.stringify(l.slice(-3))}; sim: ${JSON.stringify(sim.lines.slice(-5))}`);
      });
      const seconds = (Date.now() - started) / 1000;
      const lines = await trafficLines(cluster).allTextContents();
      const count = lines.length;
      const longTasks = await cluster.evaluate(() => window.__longTasks);
      const tasks = await trace.stop();
      const cpu = tasks.map((t) => t.cpuMs).sort((a, b) => b - a);
      const busy = tasks.reduce((sum, t) => sum + t.cpuMs, 0);
      console.log(
        `        page tasks: ${tasks.length}, processor time ${Math.round(busy)} ms in all; longest in processor time: ${cpu.slice(0, 5).map((ms) => ms.toFixed(1)).join(', ')} ms`,
      );
      console.log(`        flood: 10000 lines and spots every 20 ms in ${seconds.toFixed(1)} s; ${count} lines kept; long tasks: ${longTasks.length ? longTasks.join(', ') + ' ms' : 'none'}`);
      assert.ok(count <= 350 && count >= 300, `lines kept: ${count}`);
      // Asserted while the machine has a core for every runnable task; beyond that the scheduler
      // alone makes long tasks.
      const quiet = machine();
      if (quiet.quiet) assert.deepEqual(longTasks, [], `tasks of 50 ms or more (${quiet.text})`);
      else console.log(`        machine loaded (${quiet.text}): long tasks reported, not asserted`);
      // Whatever the machine's load: no task of the page itself takes 50 ms of processor time.
      assert.ok(tasks.length > 0 && cpu[0] < 50, `longest task: ${cpu[0]} ms of processor time`);
      // Every line is drawn, in order: the flood's last line, then the line sent after the flood.
      assert.deepEqual(await drawn(), ['W9LMB', 'END OF FLOOD']);
      assert.deepEqual(errors, []);
    },
  },
];
