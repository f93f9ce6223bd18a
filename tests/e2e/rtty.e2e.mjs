// The RTTY views against the real program and the TCI radio simulator playing an RTTY recording made
// with minimodem: the waterfall lights the signal's columns (read from the canvas) in DIGL and in
// DIGU, clicks set the mark, both panes show the decoded text; F-keys transmit their macros (the
// simulator's transmit audio is decoded back by minimodem), Escape aborts, AUTO CQ repeats and
// stops, the ad-hoc overlay sends live words; screenshots in both languages go to
// $ZUV_BUILD_DIR/screenshots (look at them).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openWindow, until, connectRadio } from './helpers.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.join(root, 'build'), 'screenshots');
const TEXT = 'CQ TEST DE IK2XYZ IK2XYZ PSE K\nDL1ABC 599 001 001 TU\n';
/** The simulator reports a DIGL offset of 2210 Hz. */
const SIM_DIGL_OFFSET = 2210;
const MARK = 2125;
const SPACE = 2295;

/** Lines of contest traffic, each with calls of its own, for panes that keep scrolling. */
const TRAFFIC = Array.from({ length: 8 }, (_, i) => `CQ TEST DE K${i}AR K${i}AR\nK${i}AR DE DL${i}ABC 599 05 05\n`).join('');

/** A folder with minimodem's RTTY of the text at 2125/2295 Hz, 48 kHz float. */
function recording(text = TEXT) {
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-rtty-'));
  writeFileSync(path.join(dir, 'text.txt'), text);
  execFileSync('sh', ['-c', `minimodem --tx rtty -M ${MARK} -S ${SPACE} -R 48000 --float-samples -f band.wav < text.txt`], { cwd: dir });
  return { dir, wav: path.join(dir, 'band.wav') };
}

function minimodemCopy(wav) {
  return execFileSync('minimodem', ['--rx', 'rtty', '-M', String(MARK), '-S', String(SPACE), '--stopbits', '2.0', '-q', '-f', wav], { encoding: 'utf8' });
}


/** Mean red + green of the waterfall's newest rows around each position (percent of the width). */
function warmth(page, percents, rows = 24) {
  return page.evaluate(
    ({ percents, rows }) => {
      const c = document.querySelector('canvas[data-waterfall]');
      const img = c.getContext('2d').getImageData(0, 0, c.width, rows).data;
      return percents.map((p) => {
        const x0 = Math.round((p / 100) * (c.width - 1));
        let sum = 0;
        let n = 0;
        for (let x = Math.max(0, x0 - 2); x <= Math.min(c.width - 1, x0 + 2); x++) {
          for (let y = 0; y < rows; y++) {
            const i = (y * c.width + x) * 4;
            sum += img[i] + img[i + 1];
            n++;
          }
        }
        return Math.round(sum / n);
      });
    },
    { percents, rows },
  );
}

const rowsPainted = (page) => page.locator('canvas[data-waterfall]').evaluate((c) => Number(c.dataset.rows ?? 0));
async function freshRows(page, n) {
  const start = await rowsPainted(page);
  await until(async () => (await rowsPainted(page)) >= start + n, { timeout: 15_000, what: `${n} new waterfall rows` });
}

const markShown = async (page) => Number(/●\s*(\d+)/.exec(await page.locator('[data-tones]').textContent())[1]);

/** Clicks the waterfall at a position in percent of its width. */
async function clickWaterfall(page, pct) {
  const box = await page.locator('canvas[data-waterfall]').boundingBox();
  await page.mouse.click(box.x + (pct / 100) * box.width, box.y + box.height / 2);
}

const paneText = (page, pane) => page.locator(`[data-pane=${pane}] .text`).textContent();
const count = (sim, line) => sim.lines.filter((l) => l === line).length;

function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SHOTS, name), fullPage: true });
}

async function language(page, lang) {
  await page.locator(`.top-bar button:text-is("${lang.toUpperCase()}")`).click();
}

/** Text that must never reach the screen. */
async function noRawKeys(page) {
  const text = await page.locator('body').innerText();
  assert.ok(!/undefined|NaN|\[object /.test(text), 'raw values on the page');
}

export const tests = [
  {
    name: 'receive: the waterfall lights the signal in DIGL and DIGU, clicks set the mark, both panes copy',
    timeoutMs: 150_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const rec = recording();
      try {
        const sim = await startSimulator(['--rx-wav', rec.wav, '--quiet']);
        const program = await startProgram();
        const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 1000 } });
        const main = await openWindow(context, program.url);
        await connectRadio(main, sim);

        // Both decoders copy the recording.
        for (const pane of ['std', 'dx']) {
          await until(async () => /IK2XYZ IK2XYZ PSE K/.test(await paneText(main, pane)) && /DL1ABC 599 001/.test(await paneText(main, pane)), {
            timeout: 40_000,
            what: `the ${pane} pane's copy`,
          });
        }
        // Calls are chips; traffic words and numbers are not.
        const chips = await main.locator('[data-pane=std] [data-call]').allTextContents();
        assert.ok(chips.includes('IK2XYZ') && chips.includes('DL1ABC') && !chips.includes('599'), chips.join(' '));

        // DIGL with the offset 2210 and a 2 kHz span: audio 3210 Hz at the left, 1210 Hz at the right.
        const pct = (hz) => 100 - ((hz - (SIM_DIGL_OFFSET - 1000)) / 2000) * 100;
        await freshRows(main, 30);
        const [m, s, quietLow, quietHigh] = await warmth(main, [pct(MARK), pct(SPACE), pct(2900), pct(1400)]);
        assert.ok(Math.min(m, s) > Math.max(quietLow, quietHigh) + 120, `DIGL columns: mark ${m}, space ${s}, quiet ${quietLow}/${quietHigh}`);

        // A click 30 Hz below the mark puts the mark there; with snap on, the click lands on the
        // strongest bin within 150 Hz, the mark (the space is 200 Hz away). Snapping reads the newest
        // 4096-point frame, which may catch a moment of pure space tone: a few clicks are allowed.
        await clickWaterfall(main, pct(MARK - 30));
        await until(async () => Math.abs((await markShown(main)) - (MARK - 30)) <= 3, { what: 'the clicked mark' });
        await main.locator('label:has-text("snap to peak") input').check();
        await until(
          async () => {
            await clickWaterfall(main, pct(MARK - 30));
            await new Promise((r) => setTimeout(r, 300));
            return Math.abs((await markShown(main)) - MARK) <= 6;
          },
          { timeout: 5_000, what: 'the snapped mark' },
        );
        await main.locator('button:text-is("HAM")').click();
        await until(async () => (await markShown(main)) === MARK, { what: 'the HAM standard' });

        await noRawKeys(main);
        await shot(main, 'rtty-main-en.png');
        await language(main, 'it');
        await main.locator('text=scorrimento automatico').waitFor();
        await noRawKeys(main);
        await shot(main, 'rtty-main-it.png');
        await language(main, 'en');

        // SPLIT UP 3K: the radio goes to DIGU with its DIGU offset on the DIGL one; the view runs
        // from 250 Hz below the dial over 3250 Hz, rising to the right.
        await main.locator('[data-column="SPLIT UP"] button:text-is("3K")').click();
        await until(async () => /DIGU offset 2210/.test(await main.locator('.axis').textContent()), { what: 'the DIGU axis' });
        const up = (hz) => ((hz - (SIM_DIGL_OFFSET - 250)) / 3250) * 100;
        await freshRows(main, 40);
        const [um, us, uq1, uq2] = await warmth(main, [up(MARK), up(SPACE), up(3600), up(4800)]);
        assert.ok(Math.min(um, us) > Math.max(uq1, uq2) + 120, `DIGU columns: mark ${um}, space ${us}, quiet ${uq1}/${uq2}`);
        await shot(main, 'rtty-main-split-en.png');
        assert.deepEqual(errors, []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'transmit: an F-key sends its macro (minimodem copies it), Escape aborts, AUTO CQ repeats and stops, live words',
    timeoutMs: 180_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const rec = recording();
      try {
        const txWav = path.join(rec.dir, 'sent.wav');
        const sim = await startSimulator(['--rx-wav', rec.wav, '--tx-wav', txWav, '--frame', '480']);
        const program = await startProgram();
        const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 1000 } });
        await context.addInitScript(() => {
          if (location.protocol !== 'http:' || localStorage.getItem('zuv-e2e-seeded')) return;
          localStorage.setItem('zuv-e2e-seeded', '1');
          localStorage.setItem('zuv-rtty.settings', JSON.stringify({ myCall: 'IK2XYZ', autoCqSec: 1 }));
          localStorage.setItem('zuv-rtty.macros', JSON.stringify([{ key: 'F1', label: 'CQ', text: 'CQ TEST' }]));
        });
        const main = await openWindow(context, program.url);
        await connectRadio(main, sim);
        await until(async () => /IK2XYZ/.test(await paneText(main, 'std')), { timeout: 40_000, what: 'the first copy' });

        // F8 ("My call"): the radio is keyed, gets the audio, is unkeyed; minimodem copies the macro.
        await main.keyboard.press('F8');
        await until(() => count(sim, 'ptt off') === 1, { timeout: 20_000, what: 'the end of the F8 transmission' });
        assert.ok(sim.lines.some((l) => l.startsWith('txaudio ')), 'transmit audio');
        assert.equal(minimodemCopy(txWav).trim(), 'IK2XYZ IK2XYZ');
        assert.match(await main.locator('[data-sent]').textContent(), /IK2XYZ IK2XYZ/);
        await until(async () => (await main.locator('[data-pane=std] .piece.tx').allTextContents()).join('').includes('IK2XYZ IK2XYZ'), {
          what: 'the transmitted text in the pane',
        });

        // F3 ("Report", long): Escape aborts it within a moment.
        await main.keyboard.press('F3');
        await until(() => count(sim, 'ptt on') === 2, { timeout: 10_000, what: 'keying for F3' });
        await main.locator('[data-onair]').waitFor();
        await main.keyboard.press('Escape');
        // The whole report takes about 18 s on the air; an abort ends it long before, also on a busy machine.
        await until(() => count(sim, 'ptt off') === 2, { timeout: 10_000, what: 'the abort' });
        // The browser reports the page's frames on a way of its own, which may come after the radio's.
        await until(() => main.sent.some((m) => m.op === 'invoke' && m.cmd === 'tx_abort'), { what: 'tx_abort after Escape' });
        await main.locator('[data-onair]').waitFor({ state: 'detached' });

        // AUTO CQ: F1 with the box ticked repeats one second after each CQ; Escape stops it.
        await main.locator('[data-autocq] input').check();
        await main.keyboard.press('F1');
        await until(() => count(sim, 'ptt on') >= 4, { timeout: 30_000, what: 'a repeated CQ' });
        assert.equal(await main.locator('[data-autocq]').getAttribute('data-autocq'), 'running');
        await main.keyboard.press('Escape');
        await until(async () => (await main.locator('[data-autocq]').getAttribute('data-autocq')) === 'on', { what: 'AUTO CQ stopped' });
        await until(() => count(sim, 'ptt on') === count(sim, 'ptt off'), { timeout: 10_000, what: 'the radio unkeyed' });
        const keyed = count(sim, 'ptt on');
        await new Promise((r) => setTimeout(r, 3_000));
        assert.equal(count(sim, 'ptt on'), keyed, 'no CQ after Escape');

        // Ctrl+K in word mode keys the radio; each word goes on the space.
        await main.keyboard.press('Control+k');
        await main.locator('[data-adhoc] input').waitFor();
        await until(() => count(sim, 'ptt on') === keyed + 1, { timeout: 10_000, what: 'keying at Ctrl+K' });
        await main.keyboard.type('tu 5nn ');
        await until(async () => /on air:\s*TU 5NN/.test(await main.locator('[data-record]').textContent()), { what: 'the live words' });
        await noRawKeys(main);
        await shot(main, 'rtty-adhoc-en.png');
        await main.keyboard.press('Escape');
        await until(() => count(sim, 'ptt off') === keyed + 1, { timeout: 5_000, what: 'the live abort' });
        // The overlay stays open with what was sent; off the air, Escape closes it.
        await main.locator('[data-adhoc] .onair').waitFor({ state: 'detached' });
        await main.keyboard.press('Escape');
        await main.locator('[data-adhoc]').waitFor({ state: 'detached' });
        assert.deepEqual(errors, []);

        // The settings tabs of this area, in both languages.
        const settings = await openWindow(context, program.url, 'settings');
        for (const lang of ['en', 'it']) {
          await settings.evaluate((l) => localStorage.setItem('zuv-rtty.lang', l), lang);
          await settings.reload();
          await settings.locator('[data-window=settings]').waitFor();
          for (const tab of ['macros', 'radio']) {
            await settings.locator(`[data-tab=${tab}]`).click();
            await settings.locator(`[data-section=${tab}]`).waitFor();
            await noRawKeys(settings);
            await shot(settings, `rtty-settings-${tab}-${lang}.png`);
          }
        }
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'the receive panes hold still under the pointer: a click picks the call that was there, what came meanwhile shows when the pointer leaves',
    timeoutMs: 150_000,
    async run({ startProgram, openBrowser, startSimulator }) {
      const rec = recording(TRAFFIC);
      try {
        const sim = await startSimulator(['--rx-wav', rec.wav, '--quiet']);
        const program = await startProgram();
        const { context, errors } = await openBrowser({ viewport: { width: 1366, height: 728 } });
        const main = await openWindow(context, program.url);
        await connectRadio(main, sim);
        const callField = main.locator('.qso-entry-panel [data-field=call] input');
        const text = (pane) => main.locator(`[data-pane=${pane}] .text`);
        const length = (pane) => text(pane).evaluate((el) => el.textContent.length);
        const held = (pane) => main.locator(`[data-pane=${pane}] [data-mark=held]`);
        for (const pane of ['std', 'dx']) {
          await until(() => text(pane).evaluate((el) => el.scrollHeight > el.clientHeight + 20 && el.querySelectorAll('[data-call]').length >= 4), {
            timeout: 60_000,
            what: `the ${pane} pane full and scrolling`,
          });
        }

        // Each pane in turn, the other one telling that text keeps coming.
        for (const [pane, other, lang] of [
          ['std', 'dx', 'en'],
          ['dx', 'std', 'it'],
        ]) {
          await language(main, lang);
          // The pointer rests on the newest call wholly in view.
          const target = await text(pane).evaluate((el) => {
            const view = el.getBoundingClientRect();
            const inView = [...el.querySelectorAll('[data-call]')].filter((c) => {
              const r = c.getBoundingClientRect();
              return r.width > 0 && r.top >= view.top && r.bottom <= view.bottom;
            });
            const c = inView.at(-1);
            const r = c.getBoundingClientRect();
            return { call: c.dataset.call, x: r.left + r.width / 2, y: r.top + r.height / 2 };
          });
          await main.mouse.move(target.x, target.y);
          const under = () =>
            main.evaluate(({ x, y }) => {
              const chip = document.elementFromPoint(x, y)?.closest('[data-call]');
              return chip ? `${chip.dataset.call} at ${chip.getBoundingClientRect().top.toFixed(1)}` : 'no call';
            }, target);
          const before = await under();
          assert.ok(before.startsWith(`${target.call} at`), before);
          const start = await length(other);
          await until(async () => (await length(other)) >= start + 60, { timeout: 30_000, what: `more text in the ${other} pane` });
          assert.equal(await under(), before, `the ${pane} pane moved under the pointer`);
          await held(pane).waitFor();
          await shot(main, `rtty-pane-held-${lang}.png`);

          await main.mouse.click(target.x, target.y);
          await until(async () => (await callField.inputValue()) === target.call, { what: `${target.call} in the call field` });

          // The pointer leaves: what came meanwhile shows, and the pane follows the newest text again.
          const heldLength = await length(pane);
          await main.mouse.move(5, 5);
          await until(async () => (await length(pane)) > heldLength && (await held(pane).count()) === 0, { what: `the ${pane} pane going on` });
          await until(() => text(pane).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 8), { what: `the ${pane} pane at its end` });
          await callField.press('Escape');
        }
        assert.deepEqual(errors, []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
];
