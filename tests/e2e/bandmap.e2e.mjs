// The band map and the skimmer against the real program and the TCI radio simulator: receive audio
// with three RTTY stations keyed by minimodem, and I/Q with stations calling CQ. The band map lists
// the decoded calls at their frequencies, a click loads the call and tunes, the scale's drag tunes,
// the SKIMMER buttons start the skimmer on their segment and a band change restarts it; the band
// map keeps up with 500 stations updated 20 times a second and with a burst of 20 000 cluster
// spots. Screenshots in both languages go to
// $ZUV_BUILD_DIR/screenshots (look at them).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { longTasks, watchMachine, openWindow, pagesOf, storedSettings, until, connectRadio } from './helpers.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.join(root, 'build'), 'screenshots');
/** The simulator starts at 7 040 000 Hz in DIGL and reports a DIGL offset of 2210 Hz. */
const SIM_DIAL = 7_040_000;
const SIM_DIGL_OFFSET = 2210;
const TX_MARK = 2125;
/** Stations of the receive audio: call and mark tone (the lower tone in DIGL), space 170 Hz above. */
const AUDIO_STATIONS = [
  ['K5ZD', 1000],
  ['N6MJ', 1600],
  ['K3LR', 2300],
];
/** Stations of the I/Q stream: call and the radio frequency of the mark. */
const IQ_40M = [
  ['K1AR', 7_040_500],
  ['N2IC', 7_048_300],
];
const IQ_20M = ['K9CT', 14_090_500];

/** One WAV of the audio stations keyed by minimodem, mixed by sox (48 kHz float). */
function recording() {
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-bandmap-'));
  const parts = AUDIO_STATIONS.map(([call, mark], i) => {
    const text = path.join(dir, `${call}.txt`);
    writeFileSync(text, `${'\n'.repeat(i)}CQ CQ TEST DE ${call} ${call} ${call} PSE K\n`.repeat(3));
    const wav = path.join(dir, `${call}.wav`);
    execFileSync('sh', ['-c', `minimodem --tx rtty -M ${mark} -S ${mark + 170} -R 48000 --float-samples -f "${wav}" < "${text}"`]);
    return wav;
  });
  const wav = path.join(dir, 'band.wav');
  execFileSync('sox', ['-V1', '-m', ...parts, '-e', 'floating-point', '-b', '32', wav]);
  return { dir, wav };
}

function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SHOTS, name) });
}


/** The band-map window the main window opened (the browser stands in for the native window). */
async function bandmapOf(context) {
  await until(() => pagesOf(context, 'bandmap').length === 1, { what: 'the band-map window' });
  const page = pagesOf(context, 'bandmap')[0];
  await page.locator('.bandmap-window').waitFor();
  await page.setViewportSize({ width: 334, height: 689 });
  return page;
}

/** The rows of the list view: call, shown kHz, source. */
const listRows = (page) =>
  page.$$eval('[data-list] .row', (rows) =>
    rows.map((r) => ({ call: r.dataset.call, khz: Number(r.querySelector('.freq').textContent), source: r.dataset.source })),
  );

/** Switches the language in the main window; every window follows. */
async function language(main, bandmap, lang) {
  await main.locator(`.top-bar button:text-is("${lang.toUpperCase()}")`).click();
  await bandmap.locator(`[data-view=list]:text-is("${lang === 'it' ? 'elenco' : 'list'}")`).waitFor();
}

/** Text that must never reach the screen. */
async function noRawKeys(page) {
  const text = await page.locator('body').innerText();
  assert.ok(!/undefined|NaN|\[object /.test(text), `raw values on the page: ${text.slice(0, 300)}`);
}

const rigFreq = async (main) => Number(await main.locator('.rx-panel').getAttribute('data-freq'));
const received = (sim, text) => sim.received().includes(text);

/** The program, its main and band-map windows, and the simulator with `simArgs`, connected and tuned. */
async function onTheAir({ startProgram, openBrowser, startSimulator }, simArgs) {
  const sim = await startSimulator(simArgs);
  const program = await startProgram();
  const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 1000 } });
  const main = await openWindow(context, program.url);
  const bandmap = await bandmapOf(context);
  await connectRadio(main, sim);
  await until(async () => (await rigFreq(main)) === SIM_DIAL, { what: 'the radio frequency' });
  return { sim, main, bandmap, errors };
}

export const tests = [
  {
    name: 'decoders: the band map lists the calls at their frequencies; clicks load and tune; the scale drag retunes',
    timeoutMs: 180_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const rec = recording();
      try {
        const sim = await startSimulator(['--rx-wav', rec.wav]);
        const program = await startProgram();
        const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 1000 } });
        const main = await openWindow(context, program.url);
        const bandmap = await bandmapOf(context);
        await connectRadio(main, sim);

        // Each station at the radio frequency of its tone, shown as the dial that puts it on the
        // transmit mark (within one spectrum bin and the rounding to 0.1 kHz).
        const expected = new Map(AUDIO_STATIONS.map(([call, tone]) => [call, (SIM_DIAL + SIM_DIGL_OFFSET - tone + TX_MARK - SIM_DIGL_OFFSET) / 1000]));
        await until(
          async () => {
            const rows = await listRows(bandmap);
            return [...expected.keys()].every((call) => rows.some((r) => r.call === call));
          },
          { timeout: 90_000, what: 'the three decoded calls' },
        ).catch(async (e) => {
          throw new Error(`${e.message}: ${JSON.stringify(await listRows(bandmap))}`);
        });
        const rows = await listRows(bandmap);
        for (const r of rows) {
          assert.ok(expected.has(r.call), `an unexpected station: ${JSON.stringify(rows)}`);
          assert.ok(Math.abs(r.khz - expected.get(r.call)) <= 0.07, `${r.call} at ${r.khz} kHz, expected ${expected.get(r.call)}`);
          assert.equal(r.source, 'decoder');
        }
        assert.deepEqual(rows.map((r) => r.khz), [...rows.map((r) => r.khz)].sort((a, b) => a - b), 'sorted by frequency');
        assert.match(await bandmap.locator('[data-band]').textContent(), /^40m$/);
        await noRawKeys(bandmap);
        await shot(bandmap, 'bandmap-list-en.png');

        // The scale view in both languages.
        await bandmap.locator('[data-view=scale]').click();
        await until(async () => (await bandmap.locator('[data-scale] .label').count()) === 3, { what: 'three labels on the scale' });
        assert.equal(Number(await bandmap.locator('[data-scale]').getAttribute('data-centre')), SIM_DIAL);
        await shot(bandmap, 'bandmap-scale-en.png');
        await language(main, bandmap, 'it');
        await noRawKeys(bandmap);
        await shot(bandmap, 'bandmap-scale-it.png');
        await bandmap.locator('[data-view=list]').click();
        await until(async () => (await listRows(bandmap)).length === 3, { what: 'the list again' });
        assert.equal(await bandmap.locator('[data-list] .head .freq').textContent(), 'kHz dial');
        await shot(bandmap, 'bandmap-list-it.png');
        await language(main, bandmap, 'en');

        // A click loads the call into the entry form and brings the station onto the transmit mark.
        const k3lr = (await listRows(bandmap)).find((r) => r.call === 'K3LR');
        await bandmap.locator('[data-list] .row[data-call=K3LR]').click();
        await until(async () => (await main.locator('.qso-entry-panel [data-field=call] input').inputValue()) === 'K3LR', { what: 'the call in the entry form' });
        const dial = Math.round(k3lr.khz * 1000);
        await until(() => sim.received().some((t) => /^vfo:0,0,\d+;$/.test(t) && Math.abs(Number(t.slice(8, -1)) - dial) <= 60), {
          what: 'the radio tuned to the station',
        });
        // Ctrl-click moves the radio too (and, in SPLIT UP, it is the only way to move it).
        await until(async () => (await rigFreq(main)) !== SIM_DIAL, { what: 'the radio at its new frequency' });
        const before = sim.received().length;
        const other = (await listRows(bandmap)).find((r) => r.call === 'K5ZD');
        await bandmap.locator('[data-list] .row[data-call=K5ZD]').click({ modifiers: ['Control'] });
        const target = Math.round(other.khz * 1000);
        await until(
          () =>
            sim
              .received()
              .slice(before)
              .some((t) => /^vfo:0,0,\d+;$/.test(t) && Math.abs(Number(t.slice(8, -1)) - target) <= 60),
          { what: 'the Ctrl-click tuning at the radio' },
        ).catch((e) => {
          throw new Error(`${e.message}: ${sim.received().slice(before).join(' ')}`);
        });

        // Dragging the scale 40 px down at 10 Hz per pixel tunes 400 Hz lower, centred at the end.
        await bandmap.locator('[data-view=scale]').click();
        // From where the Ctrl-click put the radio, once the main window and the scale both know it.
        const lastVfo = () => Number(/(\d+);$/.exec(sim.received().filter((t) => /^vfo:0,0,\d+;$/.test(t)).at(-1))[1]);
        const start = await until(
          async () => {
            const f = await rigFreq(main);
            const centre = Number(await bandmap.locator('[data-scale]').getAttribute('data-centre'));
            return f === lastVfo() && centre === f ? f : 0;
          },
          { what: 'the tuned frequency in the main window and on the scale' },
        );
        const box = await bandmap.locator('[data-scale]').boundingBox();
        const x = box.x + 30;
        const y = box.y + box.height / 2;
        const mark = sim.received().length;
        await bandmap.mouse.move(x, y);
        await bandmap.mouse.down();
        await bandmap.mouse.move(x, y + 40, { steps: 1 });
        await bandmap.mouse.up();
        const to = Math.round((start - 400) / 10) * 10;
        await until(() => sim.received().slice(mark).includes(`dds:0,${to};`) && sim.received().slice(mark).includes(`vfo:0,0,${to};`), {
          what: 'the dragged tuning',
        }).catch((e) => {
          throw new Error(`${e.message} (from ${start}): ${sim.received().slice(mark).join(' ')}`);
        });
        await until(async () => (await rigFreq(main)) === to, { what: 'the new frequency in the page' });
        assert.deepEqual(errors, []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'skimmer: 20K/50K/100K start it on their segments, its spots fill the band map, a band change restarts it',
    timeoutMs: 180_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const stations = IQ_40M.flatMap(([call, rf]) => ['--iq-station', `${rf}:-40:CQ CQ TEST DE ${call} ${call} ${call} K`]);
      const { sim, main, bandmap, errors } = await onTheAir({ startProgram, openBrowser, startSimulator }, ['--iq-noise', '-80', ...stations]);
      const column = main.locator('[data-column=SKIMMER]');
      const texts = (from) => sim.received().slice(from);
      const expectTexts = async (from, list, what) =>
        until(() => list.every((t) => texts(from).includes(t)), { what }).catch((e) => {
          throw new Error(`${e.message}: ${texts(from).join(' ')}`);
        });

      // 20K on 40m: 7035–7055 kHz holds the radio, so only the segment goes to the radio.
      let from = sim.received().length;
      await column.locator('button:text-is("20K")').click();
      await expectTexts(from, ['dds:0,7045000;', 'iq_samplerate:48000;', 'iq_start:0;'], 'the 20K segment at the radio');
      assert.ok(!texts(from).some((t) => t.startsWith('vfo:')), 'no retune inside the segment');
      await bandmap.locator('[data-skimmer-badge]:text-is("SKIMMER 20K")').waitFor();
      await until(
        async () => {
          const rows = await listRows(bandmap);
          return IQ_40M.every(([call]) => rows.some((r) => r.call === call && r.source === 'skimmer'));
        },
        { timeout: 90_000, what: 'the skimmer spots on the band map' },
      ).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await listRows(bandmap))}`);
      });
      // At the dial that puts each on the transmit mark (DIGL: rf + 2125 - 2210), within a grid step.
      for (const [call, rf] of IQ_40M) {
        const row = (await listRows(bandmap)).find((r) => r.call === call);
        assert.ok(Math.abs(row.khz * 1000 - (rf + TX_MARK - SIM_DIGL_OFFSET)) <= 80, `${call} at ${row.khz} kHz`);
      }
      assert.match(await column.getAttribute('title'), / — \d+ decoders on 7035\.0–7055\.0 kHz$/);
      await noRawKeys(bandmap);
      await shot(bandmap, 'bandmap-skimmer-en.png');
      await shot(main, 'skimmer-main-en.png');
      await language(main, bandmap, 'it');
      await noRawKeys(bandmap);
      await shot(bandmap, 'bandmap-skimmer-it.png');
      await shot(main, 'skimmer-main-it.png');
      await language(main, bandmap, 'en');

      // 50K and 100K replace the segment: the DDS goes to the middle, the stream to the rate.
      from = sim.received().length;
      await column.locator('button:text-is("50K")').click();
      await expectTexts(from, ['dds:0,7055000;', 'iq_samplerate:96000;', 'iq_start:0;'], 'the 50K segment');
      await bandmap.locator('[data-skimmer-badge]:text-is("SKIMMER 50K")').waitFor();
      from = sim.received().length;
      await column.locator('button:text-is("100K")').click();
      await expectTexts(from, ['dds:0,7080000;', 'iq_samplerate:192000;', 'iq_start:0;'], 'the 100K segment');
      assert.ok(!texts(from).includes('iq_stop:0;'), 'replaced without a stop');

      // To 20m: 1.5 s later the skimmer restarts on the 100K segment there (14060–14160 kHz).
      sim.send(`iqstation ${IQ_20M[1]}:-40:CQ CQ TEST DE ${IQ_20M[0]} ${IQ_20M[0]} ${IQ_20M[0]} K`);
      from = sim.received().length;
      sim.send('send vfo:0,0,14085000;');
      await expectTexts(from, ['dds:0,14110000;', 'iq_samplerate:192000;'], 'the restart on 20m');
      await bandmap.locator('[data-band]:text-is("20m")').waitFor();
      await until(async () => (await listRows(bandmap)).some((r) => r.call === IQ_20M[0]), { timeout: 90_000, what: 'the skimmer spot on 20m' });
      assert.ok(!(await listRows(bandmap)).some((r) => IQ_40M.some(([call]) => call === r.call)), 'only the stations of 20m');

      // The lit button turns it off; the band map goes back to the decoders.
      from = sim.received().length;
      await column.locator('button:text-is("100K")').click();
      await expectTexts(from, ['iq_stop:0;'], 'the stop at the radio');
      await bandmap.locator('[data-skimmer-badge]').waitFor({ state: 'detached' });
      assert.equal(await column.locator('button.on').count(), 0);
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'a skimmer start the radio never got leaves nothing skimming: the page shows off and the next connection streams no I/Q',
    timeoutMs: 120_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const { sim, main, bandmap, errors } = await onTheAir({ startProgram, openBrowser, startSimulator }, ['--iq-noise', '-80']);
      // The radio goes away; the page still knows its band.
      await main.locator('.top-bar button.connect').click();
      await main.locator('.top-bar .dot.ok').waitFor({ state: 'detached' });
      const column = main.locator('[data-column=SKIMMER]');
      await column.locator('button:text-is("20K")').click();
      await main.locator('[data-skimmer-error]:text-is("skimmer: TCI not connected")').waitFor();
      assert.equal(await column.locator('button.on').count(), 0, 'the page shows the skimmer off');
      assert.equal(await bandmap.locator('[data-skimmer-badge]').count(), 0);

      // Back on the air: the start-up texts pass without any I/Q request.
      const from = sim.received().length;
      await connectRadio(main, sim);
      await until(() => sim.received().slice(from).includes('rx_filter_band:0;'), { what: 'the start-up texts' });
      const sent = sim.received().slice(from);
      assert.ok(sent.includes('audio_start:0;'), sent.join(' '));
      assert.ok(!sent.some((t) => t.startsWith('iq_')), `I/Q asked for behind an "off" page: ${sent.join(' ')}`);

      // The next click starts it for real.
      const again = sim.received().length;
      await column.locator('button:text-is("20K")').click();
      await until(() => sim.received().slice(again).includes('iq_start:0;'), { what: 'the skimmer started' });
      await bandmap.locator('[data-skimmer-badge]:text-is("SKIMMER 20K")').waitFor();
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'the Skimmer tab stores typed edges to 0.1 kHz, marks a bad pair, ignores 0 and restores the defaults',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ viewport: { width: 1000, height: 760 } });
      const settings = await openWindow(context, program.url, 'settings');
      await settings.locator('[data-tab=skimmer]').click();
      const up = settings.locator('[data-edge="20m-20-up"]');
      const down = settings.locator('[data-edge="20m-20-down"]');
      await up.fill('14130.04');
      await up.press('Tab');
      await until(async () => JSON.stringify((await storedSettings(settings))?.skimSegs?.['20m']?.['20']) === '[14080,14130]', { what: 'the stored edge' });
      assert.equal(await up.evaluate((i) => i.classList.contains('bad')), true, 'wider than 20 kHz');
      assert.match(await up.getAttribute('title'), /^20m 20K: UP frequency, kHz — UP must be above DOWN, at most 20 kHz$/);
      await down.fill('0');
      await down.press('Tab');
      assert.equal(await down.inputValue(), '14080');
      await noRawKeys(settings);
      await shot(settings, 'settings-skimmer-en.png');
      await settings.evaluate(() => localStorage.setItem('zuv-rtty.lang', 'it'));
      await settings.reload();
      await settings.locator('[data-tab=skimmer]').click();
      await settings.locator('text=Segmenti dello skimmer').waitFor();
      await noRawKeys(settings);
      await shot(settings, 'settings-skimmer-it.png');
      await settings.locator('[data-button=skim-defaults]').click();
      await until(async () => JSON.stringify((await storedSettings(settings)).skimSegs['20m']['20']) === '[14080,14100]', { what: 'the defaults' });
      assert.equal(await settings.locator('[data-edge="20m-20-up"]').inputValue(), '14100');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'no long task in the band map with 500 stations updated 20 times a second',
    alone: true, // measures the main thread: no other test runs meanwhile
    timeoutMs: 120_000,
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context } = await openBrowser({ viewport: { width: 400, height: 900 } });
      const bandmap = await openWindow(context, program.url, 'bandmap');
      // Another window plays the back end's and the main window's part.
      const sender = await openWindow(context, program.url, 'cluster');
      await sender.evaluate(async () => {
        const b = globalThis.zuvBridge;
        await b.emit('tci:rig', { freq: 14_080_000, mode: 'digl', ptt: false });
        await b.emit('zuv:bandmap-state', {
          freqMode: 'dial',
          txMarkHz: 2125,
          rxMarkHz: 2125,
          offsetAuto: false,
          offsetHz: 2125,
          own: [],
          skim: { width: 100, loHz: 14_060_000, hiHz: 14_160_000 },
          split: false,
        });
      });
      const callOf = (i) => `K${i % 10}${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(65 + ((i / 26) | 0) % 26)}${String.fromCharCode(65 + ((i / 7) | 0) % 26)}`;
      const spots = Array.from({ length: 500 }, (_, i) => ({ rf_hz: 14_060_000 + i * 200, call: callOf(i), sure: true, heard_as: callOf(i), timestamp_ms: 0 }));
      await sender.evaluate(async (list) => {
        for (const s of list) await globalThis.zuvBridge.emit('skimmer:spot', s);
      }, spots);
      await until(async () => Number(await bandmap.locator('[data-count]').textContent()) === 500, { timeout: 20_000, what: '500 stations' }).catch(async (e) => {
        throw new Error(`${e.message}: ${await bandmap.locator('[data-count]').textContent()}`);
      });

      const cdp = await context.newCDPSession(bandmap);
      await cdp.send('Performance.enable');
      const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
      const measure = async (ms) => {
        const busyBefore = await busy();
        const long = longTasks(bandmap, ms);
        // 20 updates a second, each moving one station by up to 40 Hz.
        const sent = await sender.evaluate(
          ({ list, ms }) =>
            new Promise((resolve) => {
              let n = 0;
              const timer = setInterval(() => {
                const s = list[(n * 37) % list.length];
                globalThis.zuvBridge.emit('skimmer:spot', { ...s, rf_hz: s.rf_hz + (n % 5) * 10 });
                n++;
              }, 50);
              setTimeout(() => {
                clearInterval(timer);
                resolve(n);
              }, ms);
            }),
          { list: spots, ms },
        );
        const done = await long;
        // The page's main-thread time per update (its 1-second clock included).
        return { long: done, sent, msPerUpdate: (((await busy()) - busyBefore) * 1000) / sent };
      };
      const machine = watchMachine();
      const list = await measure(10_000);
      await bandmap.locator('[data-view=scale]').click();
      await bandmap.locator('[data-scale] .label').first().waitFor();
      const scale = await measure(10_000);
      const report = (m) => `${m.sent} updates, ${m.msPerUpdate.toFixed(2)} ms of main thread each, long tasks ${JSON.stringify(m.long)}`;
      console.log(`        list: ${report(list)}; scale: ${report(scale)}`);
      assert.ok(list.sent >= 150 && scale.sent >= 150, 'updates sent');
      assert.equal(Number(await bandmap.locator('[data-count]').textContent()), 500);
      const quiet = machine();
      if (quiet.quiet) assert.deepEqual([...list.long, ...scale.long], [], `tasks of 50 ms or more (${quiet.text})`);
      else console.log(`        machine loaded (${quiet.text}): long tasks reported, not asserted`);
    },
  },
  {
    name: 'a burst of 20 000 cluster spots: the band map catches up, keeps the newest 5000, draws the rows in view, its ages tick and its cluster indicator stays',
    timeoutMs: 180_000,
    async run({ startProgram, openBrowser, startSimulator, startClusterSim }) {
      const radio = await startSimulator();
      const cluster = await startClusterSim();
      const program = await startProgram();
      const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 1000 } });
      // The cluster settings as the operator leaves them: connected at start.
      const settings = await openWindow(context, program.url, 'settings');
      await settings.evaluate((port) => {
        const s = JSON.parse(localStorage.getItem('zuv-rtty.settings') ?? '{}');
        localStorage.setItem('zuv-rtty.settings', JSON.stringify({ ...s, cluster: { ...(s.cluster ?? {}), host: '127.0.0.1', port, call: 'I2ABC', enabled: true } }));
      }, cluster.port);
      const main = await openWindow(context, program.url);
      const bandmap = await bandmapOf(context);
      await until(() => cluster.lines.includes('login I2ABC'), { what: 'the cluster login' });
      await connectRadio(main, radio);
      radio.send('send vfo:0,0,14085000;');
      await bandmap.locator('[data-band]:text-is("20m")').waitFor();

      // The flood's calls (tools/cluster_sim): line n spots its own call on 14080–14099.9 kHz.
      const letter = (i) => String.fromCharCode(65 + (i % 26));
      const floodCall = (n) => `W${n % 10}${letter(Math.floor(n / 10))}${letter(Math.floor(n / 260))}${letter(Math.floor(n / 6760))}`;
      const newest = new Set(Array.from({ length: 4999 }, (_, i) => floodCall(20_000 - 4999 + i)));
      cluster.send('flood 20000');
      await until(() => cluster.lines.includes('flood done'), { timeout: 60_000, what: 'the flood' });
      cluster.send('line DX de SIM-#: 14099.9 Z9END RTTY CQ 1200Z');

      // Caught up: the spot sent after the burst is the highest, at the end of the list.
      const rows = bandmap.locator('[data-list] .rows');
      await until(
        async () => {
          await rows.evaluate((r) => (r.scrollTop = r.scrollHeight));
          return (await bandmap.locator('[data-list] .row[data-call=Z9END]').count()) === 1;
        },
        { timeout: 90_000, what: 'the spot after the burst on the band map' },
      ).catch(async (e) => {
        throw new Error(`${e.message}: ${await bandmap.locator('[data-count]').textContent()} stations`);
      });
      // The newest 5000 stations are kept, the burst's last 4999 and the spot after it; only the
      // rows in view and a few more are drawn, and each of them is one of the newest.
      assert.equal(await bandmap.locator('[data-count]').textContent(), '5000');
      const drawn = await bandmap.$$eval('[data-list] .row', (list) => list.map((r) => r.dataset.call));
      assert.ok(drawn.length > 10 && drawn.length < 100, `${drawn.length} rows drawn`);
      const strangers = drawn.filter((c) => c !== 'Z9END' && !newest.has(c));
      assert.deepEqual(strangers, [], 'rows of stations older than the newest 5000');
      await rows.evaluate((r) => (r.scrollTop = 0));
      await until(async () => newest.has(await bandmap.locator('[data-list] .row').first().getAttribute('data-call')), { what: 'the top of the list' });
      // Live: the cluster indicator shows the connected cluster, and the ages tick.
      assert.equal(await bandmap.locator('[data-cluster-dot].ok').count(), 1);
      const age = () => bandmap.locator('[data-list] .row .age').first().textContent();
      const first = await age();
      await until(async () => (await age()) !== first, { what: `the age ${first} to tick` });
      assert.deepEqual(errors, []);
    },
  },
];
