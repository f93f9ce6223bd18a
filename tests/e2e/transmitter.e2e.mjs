// The transmitter always answers to the operator, against the real program and the TCI radio
// simulator: a main window reloaded during a transmission (live, or a macro's fixed text) shows it
// and ends it (the live one's box comes back: typing goes on, Enter ends it; Escape aborts a macro); the radio link lost during a transmission leaves no "● TX" on
// the screen and the ad-hoc box says what happened; an aborted macro's "sent" line shows what went
// out; a fault thrown as `throw null` aborts as any other. Screenshots in both languages go to
// $ZUV_BUILD_DIR/screenshots (look at them).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openWindow, until, connectRadio } from './helpers.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.join(root, 'build'), 'screenshots');
/** Long enough (about 12 s on the air) to act on it while it goes out. */
const LONG = 'DL1ABC 599 001 001 DL1ABC 599 001 001 TU DE IK2XYZ TEST';

const count = (sim, line) => sim.lines.filter((l) => l === line).length;
const invoked = (page, cmd) => page.sent.filter((m) => m.op === 'invoke' && m.cmd === cmd).length;

function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SHOTS, name) });
}

/** The language switch of the top bar (also under the ad-hoc box, which a person closes first). */
async function language(page, lang) {
  await page.locator(`.top-bar button:text-is("${lang.toUpperCase()}")`).dispatchEvent('click');
}

/** The program, the simulator and the main window connected to it, with F2 sending LONG. */
async function onTheAir({ startProgram, openBrowser, startSimulator }) {
  const sim = await startSimulator(['--frame', '480']);
  const program = await startProgram();
  const { context, errors } = await openBrowser({ viewport: { width: 1366, height: 728 } });
  await context.addInitScript((long) => {
    if (location.protocol !== 'http:' || localStorage.getItem('zuv-e2e-seeded')) return;
    localStorage.setItem('zuv-e2e-seeded', '1');
    localStorage.setItem('zuv-rtty.settings', JSON.stringify({ myCall: 'IK2XYZ' }));
    localStorage.setItem('zuv-rtty.macros', JSON.stringify([{ key: 'F2', label: 'Long', text: long }]));
  }, LONG);
  const main = await openWindow(context, program.url);
  await connectRadio(main, sim);
  return { sim, main, errors };
}

/** Reloads the main window (F5) and waits, as a person would, until it and its windows are up. */
async function reload(main) {
  await main.reload();
  await main.locator('[data-window="main"][data-started]').waitFor({ timeout: 20_000 });
  await new Promise((r) => setTimeout(r, 800));
}

const onAirFlag = (main) => main.locator('.fkey-panel [data-onair]');
const button = (main, key) => main.locator(`.fkey-panel button[data-key=${key}]`);
const pttShown = (main) => main.locator('.qso-entry-panel .ptt').textContent();

export const tests = [
  {
    name: 'a reloaded main window shows the transmission that runs and ends it: its box back for TX ON, Escape for a macro',
    timeoutMs: 150_000,
    async run(ctx) {
      const { sim, main, errors } = await onTheAir(ctx);

      // TX ON, then F5: the page shows the live transmission with its box back; the typing goes on
      // and Enter ends it, as it would have before the reload.
      await button(main, 'TXON').click();
      await until(() => count(sim, 'ptt on') === 1, { timeout: 10_000, what: 'keying at TX ON' });
      await reload(main);
      await until(async () => (await onAirFlag(main).count()) === 1, { what: 'the running live transmission after the reload' });
      assert.equal(await onAirFlag(main).textContent(), '● TX ON');
      assert.equal(await button(main, 'TXON').isDisabled(), true);
      assert.equal(await button(main, 'TXOFF').isDisabled(), false);
      assert.equal(await pttShown(main), '● TX');
      const box = main.locator('[data-adhoc]');
      await box.locator('[data-onair]', { hasText: 'LIVE' }).waitFor();
      await shot(main, 'tx-reloaded-live-en.png');
      await language(main, 'it');
      await main.locator('.fkey-panel button.abort', { hasText: 'Interrompi' }).waitFor();
      await shot(main, 'tx-reloaded-live-it.png');
      await language(main, 'en');
      await box.locator('input').pressSequentially('tu ');
      await until(() => main.sent.some((m) => m.op === 'invoke' && m.cmd === 'tx_live_push' && m.args.text === 'TU '), { what: 'the word typed after the reload' });
      await box.locator('input').press('Enter');
      await until(() => count(sim, 'ptt off') === 1, { timeout: 10_000, what: 'Enter ending the live transmission' });
      // The browser reports the page's messages a little after the radio has reacted to them.
      await until(() => invoked(main, 'tx_live_finish') >= 1, { what: 'tx_live_finish at Enter' });
      await onAirFlag(main).waitFor({ state: 'detached' });
      await until(async () => !(await button(main, 'TXON').isDisabled()), { what: 'TX ON offered again' });
      await box.locator('input').press('Escape');
      await box.waitFor({ state: 'detached' });

      // A macro's fixed text, then F5: "● TX", and Escape aborts it at once.
      await main.keyboard.press('F2');
      await until(() => count(sim, 'ptt on') === 2, { timeout: 10_000, what: 'keying for F2' });
      await reload(main);
      await until(async () => (await onAirFlag(main).count()) === 1, { what: 'the running macro after the reload' });
      assert.equal(await onAirFlag(main).textContent(), '● TX');
      assert.equal(await button(main, 'TXOFF').isDisabled(), false);
      await main.keyboard.press('Escape');
      const pressed = Date.now();
      await until(() => count(sim, 'ptt off') === 2, { timeout: 5_000, what: 'Escape aborting the macro' });
      assert.ok(Date.now() - pressed < 3_000, 'aborted at once');
      await until(() => invoked(main, 'tx_abort') === 1, { what: 'tx_abort at Escape' });
      await onAirFlag(main).waitFor({ state: 'detached' });
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(invoked(main, 'tx_abort'), 1, 'one abort for one Escape');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'the radio link lost during a transmission: no "● TX" stays on the screen and the ad-hoc box says what happened',
    timeoutMs: 120_000,
    async run(ctx) {
      const { sim, main, errors } = await onTheAir(ctx);
      // TX ON opens the ad-hoc box; a word goes out.
      await button(main, 'TXON').click();
      await main.locator('[data-adhoc] input').waitFor();
      await until(() => count(sim, 'ptt on') === 1, { timeout: 10_000, what: 'keying at TX ON' });
      await until(async () => (await pttShown(main)) === '● TX', { what: 'the QSO panel showing TX' });
      await main.locator('.waterfall-panel .flag', { hasText: '● TX' }).waitFor();
      await main.keyboard.type('cq ');

      // The radio goes away.
      sim.send('quit');
      await until(async () => (await pttShown(main)) === 'RX', { timeout: 5_000, what: 'the QSO panel back on RX' });
      assert.equal(await main.locator('.waterfall-panel .flag', { hasText: '● TX' }).count(), 0);
      await main.locator('[data-adhoc] [data-halted]').waitFor({ timeout: 5_000 });
      assert.equal(await main.locator('[data-adhoc] [data-onair]').count(), 0);
      assert.equal(await main.locator('[data-adhoc] [data-halted]').textContent(), 'TX STOPPED');
      assert.match(await main.locator('[data-adhoc] .error').textContent(), /TCI connection lost during transmission/);
      assert.equal(await main.locator('[data-adhoc] input').getAttribute('placeholder'), 'TRANSMISSION STOPPED — TYPE TO KEY UP AGAIN…');
      assert.equal(await onAirFlag(main).count(), 0);
      await shot(main, 'tx-link-lost-en.png');
      await language(main, 'it');
      await main.locator('[data-adhoc] [data-halted]', { hasText: 'TX FERMATA' }).waitFor();
      await shot(main, 'tx-link-lost-it.png');
      // Off the air, Escape closes the box.
      await main.locator('[data-adhoc] input').press('Escape');
      await main.locator('[data-adhoc]').waitFor({ state: 'detached' });
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'an aborted macro shows what went out; a fault thrown as `throw null` aborts as any other',
    timeoutMs: 120_000,
    async run(ctx) {
      const { sim, main, errors } = await onTheAir(ctx);
      const sentPane = async () => (await main.locator('[data-pane=std] .piece.tx').allTextContents()).join('');

      // F2, Escape after a few characters: "sent (cut short):" and what went out, as the pane shows it.
      await main.keyboard.press('F2');
      await until(async () => (await sentPane()).length >= 3, { timeout: 10_000, what: 'the first characters on the air' });
      await main.keyboard.press('Escape');
      await until(() => count(sim, 'ptt off') === 1, { timeout: 5_000, what: 'the abort' });
      const line = main.locator('.fkey-panel [data-sent]');
      await until(async () => (await line.getAttribute('data-cut')) !== null, { what: 'the cut-short sent line' });
      await new Promise((r) => setTimeout(r, 500));
      const went = (await sentPane()).trim();
      const shown = (await line.textContent()).replace(/^sent \(cut short\):\s*/, '');
      assert.match(await line.textContent(), /^sent \(cut short\):/);
      assert.equal(shown, went);
      assert.ok(went.length >= 3 && went.length < LONG.length - 10 && LONG.startsWith(went), `went out: "${went}"`);
      await shot(main, 'tx-cut-short-en.png');
      await language(main, 'it');
      await until(async () => /^inviato \(interrotto\):/.test(await line.textContent()), { what: 'the Italian sent line' });
      await shot(main, 'tx-cut-short-it.png');
      await language(main, 'en');

      // On the air again, a timer throws null: the page aborts the transmission.
      await main.keyboard.press('F2');
      await until(() => count(sim, 'ptt on') === 2, { timeout: 10_000, what: 'keying for F2 again' });
      const aborts = invoked(main, 'tx_abort');
      await main.evaluate(() =>
        setTimeout(() => {
          throw null;
        }, 0),
      );
      await until(() => invoked(main, 'tx_abort') > aborts, { what: 'tx_abort after `throw null`' });
      await until(() => count(sim, 'ptt off') === 2, { timeout: 5_000, what: 'the radio unkeyed' });
      assert.match(await main.locator('.fkey-panel [data-error]').textContent(), /Transmission stopped: an error in the page/);
      assert.deepEqual(errors.filter((e) => !/null/.test(e)), []);
    },
  },
];
