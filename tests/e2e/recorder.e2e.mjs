// The REC group against the real program and the TCI radio simulator: a 10 s recording with I/Q
// that ends by itself and leaves its files on disk (read back with ffprobe and soxi), the folder
// button through a scripted opener, and a recording whose radio sends no I/Q, stopped by REC from
// a page that was reloaded while it ran. Screenshots of the group while recording, in both
// languages, go to $ZUV_BUILD_DIR/screenshots.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openWindow, until } from './helpers.mjs';

const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.resolve('../build'), 'screenshots');

const recButton = (page) => page.locator('[data-rec-button]');
const message = (page) => page.locator('[data-rec-message]');

/** A folder with a stand-in "xdg-open" that writes down every path it is asked to open. */
function scriptedOpener() {
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-opener-'));
  mkdirSync(path.join(dir, 'bin'));
  const log = path.join(dir, 'opened.txt');
  writeFileSync(path.join(dir, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
  chmodSync(path.join(dir, 'bin', 'xdg-open'), 0o755);
  return {
    env: { PATH: `${path.join(dir, 'bin')}:${process.env.PATH}` },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

async function connectRadio(main, sim) {
  await main.locator('.top-bar input.url').fill(sim.url);
  await main.locator('.top-bar button.connect').click();
  await main.locator('.top-bar .dot.ok').waitFor({ timeout: 10_000 });
  sim.send('send vfo:0,0,14080000;');
  await until(async () => (await main.locator('.rx-panel').getAttribute('data-freq')) === '14080000', { what: 'the radio on 20 m' });
}

const recorderState = (page) => page.evaluate(() => globalThis.zuvRecorder.state);

const simplex = (page) => page.locator('[data-column="SIMPLEX"]');
const simplexChosen = async (page) => (await simplex(page).locator('button.on').allTextContents())[0];

/**
 * The radio's own filter (USER) in force on 20 m: the band change puts the filter back to SIMPLEX
 * 500 Hz once the radio has stayed on the new band for a second (whenever that second ends on a
 * busy machine); then the operator picks USER and the radio reports its filter of 1500..2700 Hz.
 */
async function userFilterOn20m(page) {
  await until(async () => (await simplexChosen(page)) === '500', { what: 'the filter reset by the band change' });
  await simplex(page).locator('button', { hasText: 'USER' }).click();
  await until(async () => (await simplexChosen(page)) === 'USER', { what: 'USER chosen' });
  await until(async () => (await simplex(page).getAttribute('title')).includes('Radio now: 1200 Hz.'), { what: "the radio's own filter reported" });
}

function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  return page.locator('.rx-panel').screenshot({ path: path.join(SHOTS, name) });
}

export const tests = [
  {
    name: 'REC for 10 s with I/Q counts down, ends by itself and leaves every file; the folder button opens its folder',
    timeoutMs: 120_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const opener = scriptedOpener();
      try {
        const sim = await startSimulator();
        const program = await startProgram({ env: opener.env });
        const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 920 } });
        const main = await openWindow(context, program.url);
        await connectRadio(main, sim);
        await userFilterOn20m(main);

        assert.equal(await recButton(main).textContent(), '● REC');
        // The shortest length the program records; the list offers whole minutes.
        await main.evaluate(() => (globalThis.zuvRecorder.minutes = 10 / 60));
        await main.locator('[data-rec-iq]').check();
        await recButton(main).click();
        await until(async () => /^■ REC 00:0\d$/.test(await recButton(main).textContent()), { what: 'the countdown' });
        assert.equal(await main.locator('[data-rec-iq]').isDisabled(), true);
        assert.equal(await main.locator('[data-rec-minutes]').isDisabled(), true);
        const seen = new Set();
        await until(
          async () => {
            seen.add(await recButton(main).textContent());
            return (await recButton(main).textContent()) === '● REC';
          },
          { timeout: 30_000, what: 'the automatic stop' },
        );
        assert.ok(seen.size >= 3, `the button counted down: ${[...seen].join(', ')}`);
        assert.equal(await message(main).textContent(), 'SAVED');

        const state = await recorderState(main);
        assert.equal(state.active, false);
        assert.equal(state.elapsed, 10);
        assert.equal(state.iqOk, true);
        assert.ok(state.dir.startsWith(program.home) && state.dir.endsWith('/20m'), state.dir);
        assert.match(state.stem, /^\d{8}_\d{4}Z_14080\.0_DIGL_USER1200$/);
        assert.equal(await message(main).getAttribute('title'), `${state.dir}/${state.stem}`);
        const file = (suffix) => path.join(state.dir, `${state.stem}.${suffix}`);
        assert.deepEqual(
          readdirSync(state.dir).sort(),
          ['dx.txt', 'info.txt', 'iq.txt', 'iq.wav', 'mp3', 'std.txt', 'txt'].map((s) => `${state.stem}.${s}`).sort(),
        );
        const info = readFileSync(file('info.txt'), 'utf8');
        assert.match(info, /^dial: 14080000 Hz \(14080\.0 kHz\), mode DIGL \(SIMPLEX\)$/m);
        assert.match(info, /^filter: USER1200, radio 1500\.\.2700 Hz \(1200 Hz\)$/m);
        assert.match(info, /^tones: mark 2125 Hz, space 2295 Hz, shift 170 Hz, 45\.45 baud$/m);
        assert.match(info, /^SQ: 65; RX windows: both$/m);
        assert.match(info, /^rig: vfo 14080000 Hz, mode digl, /m);
        assert.match(info, /^I\/Q: 48000 Hz around the panorama centre/m);
        assert.match(info, /^recorded: 10 s of audio at 48000 Hz \(.*\.mp3\); I\/Q \d+ frames at 48000 Hz$/m);
        assert.match(readFileSync(file('std.txt'), 'utf8'), /^\[\+00:00\] STANDARD decoder, .*\n[\s\S]*\[\+00:10\] end\n$/);
        const mp3 = JSON.parse(
          execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name,sample_rate,channels:format=duration', '-of', 'json', file('mp3')]),
        );
        assert.equal(mp3.streams[0].codec_name, 'mp3');
        assert.equal(mp3.streams[0].sample_rate, '48000');
        assert.ok(Math.abs(Number(mp3.format.duration) - 10) < 0.2, `MP3 of ${mp3.format.duration} s`);
        const soxi = (flag) => execFileSync('soxi', [flag, file('iq.wav')], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
        assert.deepEqual([soxi('-r'), soxi('-c'), soxi('-e')], ['48000', '2', 'Floating Point PCM']);
        assert.ok(Number(soxi('-D')) > 8, `I/Q of ${soxi('-D')} s`);

        // The folder button opens the last recording's folder with the system's opener.
        await main.locator('[data-rec-folder]').click();
        await until(() => opener.opened().length === 1, { what: 'the opener' });
        assert.deepEqual(opener.opened(), [state.dir]);
        assert.deepEqual(errors, []);
      } finally {
        opener.remove();
      }
    },
  },
  {
    name: 'a page reloaded during a recording can stop it; without I/Q from the radio it says SAVED (no I/Q received)',
    timeoutMs: 90_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const sim = await startSimulator(['--no-iq']);
      const program = await startProgram();
      const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 920 } });
      const main = await openWindow(context, program.url);
      await connectRadio(main, sim);
      await main.locator('[data-rec-minutes]').selectOption('1');
      await main.locator('[data-rec-iq]').check();
      await recButton(main).click();
      await until(async () => /^■ REC 00:5\d$/.test(await recButton(main).textContent()), { what: 'the countdown' });
      await until(() => sim.received().includes('iq_start:0;'), { what: 'the I/Q start at the radio' });
      await shot(main, 'rec-recording-en.png');
      await main.locator('.top-bar .lang button', { hasText: 'IT' }).click();
      await until(async () => (await main.locator('[data-rec-folder]').textContent()) === 'cartella', { what: 'Italian' });
      await shot(main, 'rec-recording-it.png');
      await main.locator('.top-bar .lang button', { hasText: 'EN' }).click();

      // A reload forgets everything the page knew; the button must still offer to stop.
      await main.reload();
      await main.locator('[data-window="main"]').waitFor();
      await until(async () => /^■ REC 00:[45]\d$/.test(await recButton(main).textContent()), { what: 'the running recording after the reload' });
      await recButton(main).click();
      await until(async () => (await recButton(main).textContent()) === '● REC', { what: 'the stop' });
      const state = await recorderState(main);
      assert.equal(await message(main).textContent(), 'SAVED (no I/Q received)', JSON.stringify(state));
      assert.equal(state.iq, true);
      assert.equal(state.iqOk, false);
      assert.ok(!existsSync(path.join(state.dir, `${state.stem}.iq.wav`)));
      assert.match(readFileSync(path.join(state.dir, `${state.stem}.info.txt`), 'utf8'), /; I\/Q: no stream received$/m);
      await until(() => sim.received().includes('iq_stop:0;'), { what: 'the I/Q stop at the radio' });
      assert.deepEqual(errors, []);
    },
  },
];
