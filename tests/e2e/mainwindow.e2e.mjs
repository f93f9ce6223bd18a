// The main window against the real program and the TCI radio simulator playing three RTTY stations:
// in SPLIT UP one station reported in two 50 Hz cells gets one label and the waterfall's clicks set
// the right marks; a panel that fails shows its error in place while the rest works, and any fault
// of the page stops AUTO CQ and aborts the transmission; a held F-key sends once; a reload during
// SPLIT UP, with the radio connected or not, leaves the radio on what the page shows. Screenshots go
// to $ZUV_BUILD_DIR/screenshots.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openWindow, until, connectRadio } from './helpers.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.join(root, 'build'), 'screenshots');
/** The simulator reports a DIGL offset of 2210 Hz; SPLIT UP puts its DIGU offset there too. */
const SIM_OFFSET = 2210;
/** SPLIT UP 3K: the view runs from 250 Hz below the dial over 3250 Hz, rising to the right. */
const splitPct = (hz) => ((hz - (SIM_OFFSET - 250)) / 3250) * 100;
/** Stations of the receive audio for the upper sideband (mark above space): call and mark tone. */
const STATIONS = [
  ['K5ZD', 2480],
  ['N6MJ', 3300],
  ['K3LR', 4300],
];

function recording() {
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-main-'));
  const parts = STATIONS.map(([call, mark], i) => {
    const text = path.join(dir, `${call}.txt`);
    writeFileSync(text, `${'\n'.repeat(i)}CQ CQ TEST DE ${call} ${call} ${call} PSE K\n`.repeat(3));
    const wav = path.join(dir, `${call}.wav`);
    execFileSync('sh', ['-c', `minimodem --tx rtty -M ${mark} -S ${mark - 170} -R 48000 --float-samples -f "${wav}" < "${text}"`]);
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


async function splitUp(main, sim) {
  await main.locator('[data-column="SPLIT UP"] button:text-is("3K")').click();
  await until(async () => /DIGU offset 2210/.test(await main.locator('.axis').textContent()), { what: 'the DIGU axis' });
  await until(() => sim.received().includes('modulation:0,digu;'), { what: 'the radio in DIGU' });
}

const config = (main) => main.evaluate(() => globalThis.zuvBridge.invoke('get_rtty_config'));
const count = (sim, line) => sim.lines.filter((l) => l === line).length;
const invoked = (main, cmd) => main.sent.filter((m) => m.op === 'invoke' && m.cmd === cmd).length;
const autoCq = (main) => main.locator('[data-autocq]').getAttribute('data-autocq');

/** A sure "signal:spot" of the multi-decoder, through the program's own event road. */
function spot(main, call, audioHz) {
  return main.evaluate(
    ({ call, audioHz }) =>
      globalThis.zuvBridge.emit('signal:spot', { audio_hz: audioHz, mark_hz: audioHz, space_hz: audioHz - 170, call, heard_as: call, sure: true, timestamp_ms: Date.now() }),
    { call, audioHz },
  );
}

/**
 * Clicks the waterfall at an audio tone of the SPLIT UP 3K view, below the station labels; answers
 * how far the tone reached may lie from `hz`: a mouse event lands on a whole pixel.
 */
async function clickWaterfall(main, hz, ctrl = false) {
  const box = await main.locator('canvas[data-waterfall]').boundingBox();
  if (ctrl) await main.keyboard.down('Control');
  await main.mouse.click(box.x + (splitPct(hz) / 100) * box.width, box.y + box.height * 0.7);
  if (ctrl) await main.keyboard.up('Control');
  return Math.ceil(3250 / box.width) + 1;
}

/** Starts AUTO CQ with F1 and waits until it has keyed the radio twice. */
async function startAutoCq(main, sim) {
  const keyed = count(sim, 'ptt on');
  if ((await autoCq(main)) === 'off') await main.locator('[data-autocq] input').check();
  await main.keyboard.press('F1');
  await until(() => count(sim, 'ptt on') >= keyed + 2, { timeout: 30_000, what: 'AUTO CQ repeating' });
  assert.equal(await autoCq(main), 'running');
}

/** After a fault: tx_abort went out, AUTO CQ stopped, the radio is unkeyed and stays so. */
async function assertStopped(main, sim, abortsBefore) {
  await until(() => invoked(main, 'tx_abort') > abortsBefore, { what: 'tx_abort' });
  await until(async () => (await autoCq(main)) === 'on', { what: 'AUTO CQ stopped' });
  await until(() => count(sim, 'ptt on') === count(sim, 'ptt off'), { timeout: 5_000, what: 'the radio unkeyed' });
  const keyed = count(sim, 'ptt on');
  await new Promise((r) => setTimeout(r, 2_500));
  assert.equal(count(sim, 'ptt on'), keyed, 'no transmission after the fault');
  assert.match(await main.locator('[data-error]').textContent(), /Transmission stopped: an error in the page/);
}

async function onTheAir({ startProgram, openBrowser, startSimulator }, seed = {}) {
  const rec = recording();
  const sim = await startSimulator(['--rx-wav', rec.wav, '--frame', '480']);
  const program = await startProgram();
  const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 1000 } });
  await context.addInitScript((seed) => {
    if (location.protocol !== 'http:' || localStorage.getItem('zuv-e2e-seeded')) return;
    localStorage.setItem('zuv-e2e-seeded', '1');
    for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, JSON.stringify(v));
  }, seed);
  const main = await openWindow(context, program.url);
  await connectRadio(main, sim);
  return { rec, sim, main, errors };
}

export const tests = [
  {
    name: 'SPLIT UP: a station in two 50 Hz cells gets one label; a click moves the receive mark, Ctrl+click both marks',
    timeoutMs: 120_000,
    async run(ctx) {
      const { rec, sim, main, errors } = await onTheAir(ctx);
      try {
        await splitUp(main, sim);
        // The multi-decoder's two reports of one station on 2125 Hz (cells 2150 and 2100).
        await spot(main, 'W1AW', 2125);
        await spot(main, 'W1AW', 2121.09);
        await until(async () => (await main.locator('.station', { hasText: 'W1AW' }).count()) === 1, { what: 'the W1AW label' });
        await new Promise((r) => setTimeout(r, 500));
        assert.equal(await main.locator('.station', { hasText: 'W1AW' }).count(), 1);
        assert.equal(await main.locator('[data-panel-failed]').count(), 0);
        await main.locator('.qso-entry-panel').waitFor();

        // A plain click: only the receive mark; the transmitter stays on the dial's station.
        const before = await config(main);
        const pixel = await clickWaterfall(main, 3000);
        await until(async () => Math.abs((await config(main)).mark_hz - 3000) <= pixel, { what: 'the receive mark at the click' });
        assert.equal((await config(main)).tx_mark_hz, before.tx_mark_hz);
        // Ctrl+click: the receive and the transmit mark together.
        await clickWaterfall(main, 2600, true);
        await until(async () => Math.abs((await config(main)).tx_mark_hz - 2600) <= pixel, { what: 'the transmit mark at the Ctrl+click' });
        assert.ok(Math.abs((await config(main)).mark_hz - 2600) <= pixel);
        await main.locator('button:text-is("HAM")').click();

        // The main window in SPLIT UP with the stations playing, for people to look at.
        await new Promise((r) => setTimeout(r, 4_000));
        await shot(main, 'main-split-up-en.png');
        assert.deepEqual(errors, []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'a failing panel shows its error while the rest works; faults stop AUTO CQ and abort; a held F-key sends once',
    timeoutMs: 180_000,
    async run(ctx) {
      const { rec, sim, main, errors } = await onTheAir(ctx, {
        'zuv-rtty.settings': { myCall: 'IK2XYZ', autoCqSec: 1 },
        'zuv-rtty.macros': [
          { key: 'F1', label: 'CQ', text: 'CQ TEST' },
          { key: 'F2', label: 'Answer', text: 'IK2XYZ' },
        ],
      });
      try {
        // F2 held down (the browser repeats it): one transmission of its text.
        for (let i = 0; i < 6; i++) {
          await main.keyboard.down('F2');
          await new Promise((r) => setTimeout(r, 60));
        }
        await main.keyboard.up('F2');
        await until(() => count(sim, 'ptt off') === 1, { timeout: 20_000, what: 'the end of the F2 transmission' });
        await new Promise((r) => setTimeout(r, 1_500));
        assert.equal(invoked(main, 'transmit'), 1, 'one transmit for a held key');
        assert.equal(count(sim, 'ptt on'), 1);

        // AUTO CQ runs; then the waterfall fails while it draws the stations of SPLIT UP.
        await splitUp(main, sim);
        await startAutoCq(main, sim);
        let aborts = invoked(main, 'tx_abort');
        await main.evaluate(() => {
          globalThis.realLocaleTime = Date.prototype.toLocaleTimeString;
          Date.prototype.toLocaleTimeString = () => {
            throw new Error('clock broken');
          };
        });
        await spot(main, 'W1AW', 2125);
        await main.locator('[data-panel-failed="Waterfall"]').waitFor();
        assert.match(await main.locator('[data-panel-failed="Waterfall"]').textContent(), /clock broken/);
        await assertStopped(main, sim, aborts);
        await shot(main, 'main-panel-failed-en.png');

        // The rest of the window works: the entry takes a call, an F-key transmits, Escape aborts.
        await main.locator('.qso-entry-panel [data-field=call] input').fill('dl1abc');
        await until(async () => (await main.locator('.qso-entry-panel [data-field=call] input').inputValue()) === 'DL1ABC', { what: 'the call' });
        const keyed = count(sim, 'ptt on');
        await main.locator('.fkey-panel button[data-key=F2]').click();
        await until(() => count(sim, 'ptt on') === keyed + 1, { timeout: 10_000, what: 'keying from the F-key panel' });
        await main.locator('[data-onair]').waitFor();
        await main.keyboard.press('Escape');
        await until(() => count(sim, 'ptt off') === keyed + 1, { timeout: 5_000, what: 'Escape aborting' });

        // Once the fault is gone, Retry brings the waterfall back.
        await main.evaluate(() => (Date.prototype.toLocaleTimeString = globalThis.realLocaleTime));
        await main.locator('[data-panel-failed="Waterfall"] button').click();
        await main.locator('.waterfall-panel .station', { hasText: 'W1AW' }).waitFor();

        // An exception nobody catches (here thrown by a timer) stops AUTO CQ and aborts too.
        await startAutoCq(main, sim);
        aborts = invoked(main, 'tx_abort');
        await main.evaluate(() => setTimeout(() => {
          throw new Error('late fault');
        }, 0));
        await assertStopped(main, sim, aborts);
        assert.deepEqual(errors.filter((e) => !/late fault/.test(e)), []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'a reload during SPLIT UP puts the radio back on what the page shows: SIMPLEX in DIGL, tones not reversed',
    timeoutMs: 120_000,
    async run(ctx) {
      const { rec, sim, main, errors } = await onTheAir(ctx);
      try {
        await splitUp(main, sim);
        await until(async () => (await config(main)).space_hz === 2125 - 170, { what: 'the tones for DIGU' });
        const mark = sim.received().length;
        await main.reload();
        await main.locator('[data-window="main"][data-started]').waitFor({ timeout: 20_000 });
        await until(() => sim.received().slice(mark).includes('modulation:0,digl;'), { what: 'the radio back in DIGL' });
        await until(async () => (await config(main)).space_hz === 2125 + 170, { what: 'the tones for DIGL' });
        assert.equal(await main.locator('.rx-panel label.box:text-is("REV") input').isChecked(), false);
        await until(async () => (await main.locator('[data-column=SIMPLEX]').getAttribute('class')).includes('lit'), { what: 'SIMPLEX lit' });
        assert.equal(await main.locator('[data-column=SIMPLEX] button.on').textContent(), '500');
        assert.equal(await main.locator('[data-column="SPLIT UP"] button.on').count(), 0);
        await until(async () => /DIGL offset 2210/.test(await main.locator('.axis').textContent()), { what: 'the DIGL axis' });
        assert.deepEqual(errors, []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'a reload without a radio after SPLIT UP shows REV as the operator left it, and the next connection runs DIGL with those tones',
    timeoutMs: 120_000,
    async run(ctx) {
      const { rec, sim, main, errors } = await onTheAir(ctx);
      try {
        const rev = () => main.locator('.rx-panel label.box:text-is("REV") input');
        await splitUp(main, sim);
        await until(async () => (await config(main)).space_hz === 2125 - 170, { what: 'the tones for DIGU' });
        assert.equal(await rev().isChecked(), false);
        await main.locator('.top-bar button.connect').click();
        await main.locator('.top-bar .dot.off').waitFor({ timeout: 10_000 });
        await main.reload();
        await main.locator('[data-window="main"][data-started]').waitFor({ timeout: 20_000 });
        await until(async () => (await config(main)).space_hz === 2125 + 170, { what: 'the tones for DIGL' });
        assert.equal(await rev().isChecked(), false);
        assert.equal((await config(main)).upper, false);

        const mark = sim.received().length;
        await connectRadio(main, sim);
        await until(() => sim.received().slice(mark).includes('modulation:0,digl;'), { what: 'the radio in DIGL' });
        assert.equal(sim.received().slice(mark).includes('modulation:0,digu;'), false);
        const tones = await config(main);
        assert.deepEqual([tones.mark_hz, tones.space_hz, tones.tx_mark_hz, tones.tx_space_hz, tones.upper], [2125, 2295, 2125, 2295, false]);
        assert.equal(await rev().isChecked(), false);
        assert.deepEqual(errors, []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
];
