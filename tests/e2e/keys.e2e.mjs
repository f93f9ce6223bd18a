// The keyboard of a contest operator against the real program and the TCI radio simulator, with
// every window open as a browser window: F-keys and Escape pressed in the band map, log, cluster and
// settings windows transmit and abort through the main window, one transmission per press; a held
// F1 with AUTO CQ ticked keeps AUTO CQ running; after a click on the waterfall or on a blank part of
// the main window a typed call lands in the call field (and stops AUTO CQ), while the waterfall's
// arrows still tune.
import assert from 'node:assert/strict';
import { connectRadio, openWindow, pagesOf, recordSent, until } from './helpers.mjs';

const count = (sim, line) => sim.lines.filter((l) => l === line).length;
const invoked = (main, cmd) => main.sent.filter((m) => m.op === 'invoke' && m.cmd === cmd);
const autoCq = (main) => main.locator('[data-autocq]').getAttribute('data-autocq');
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const LONG = 'CQ TEST DE IK2XYZ IK2XYZ IK2XYZ CQ TEST DE IK2XYZ IK2XYZ IK2XYZ PSE K';

async function onTheAir({ startProgram, openBrowser, startSimulator }) {
  const sim = await startSimulator();
  const program = await startProgram();
  const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 1000 } });
  await context.addInitScript((long) => {
    if (location.protocol !== 'http:' || localStorage.getItem('zuv-e2e-seeded')) return;
    localStorage.setItem('zuv-e2e-seeded', '1');
    localStorage.setItem('zuv-rtty.settings', JSON.stringify({ myCall: 'IK2XYZ', autoCqSec: 1, ctrlFkeys: true }));
    localStorage.setItem(
      'zuv-rtty.macros',
      JSON.stringify([
        { key: 'F1', label: 'CQ', text: 'CQ TEST' },
        { key: 'F4', label: 'Long', text: long },
        { key: 'F5', label: 'TU', text: 'TU' },
        { key: 'F8', label: 'My call', text: 'IK2XYZ' },
        { key: 'CF3', label: 'QRZ', text: 'QRZ?' },
      ]),
    );
  }, LONG);
  const main = await openWindow(context, program.url);
  await connectRadio(main, sim);
  return { sim, context, main, errors };
}

/** Waits until the radio has been keyed `n` times and is unkeyed again. */
async function keyedAndBack(sim, n, what) {
  await until(() => count(sim, 'ptt on') === n, { timeout: 10_000, what: `keying for ${what}` });
  await until(() => count(sim, 'ptt off') === n, { timeout: 20_000, what: `the end of ${what}` });
}

export const tests = [
  {
    name: 'F-keys and Escape in the band map, log, cluster and settings windows: the main window sends and aborts, once per press',
    timeoutMs: 180_000,
    async run(ctx) {
      const { sim, context, main, errors } = await onTheAir(ctx);
      const button = (name) => main.locator('.top-bar .windows button', { hasText: name });
      await until(() => pagesOf(context, 'log').length === 1 && pagesOf(context, 'bandmap').length === 1, { what: 'the log and band-map windows' });
      for (const name of ['Cluster', 'Settings']) {
        await button(name).click();
        await until(() => pagesOf(context, name.toLowerCase()).length === 1, { what: `the ${name} window` });
      }
      const win = {};
      for (const label of ['bandmap', 'log', 'cluster', 'settings']) {
        win[label] = recordSent(pagesOf(context, label)[0]);
        await win[label].locator(`[data-window=${label}][data-started]`).waitFor();
      }
      await win.settings.evaluate(() => (globalThis.notReloaded = true));

      // One press in each window, one transmission of the macro's text: a held F8 in the band map
      // (the browser repeats it), F8 in the log, Ctrl+F3 (the second row) in the cluster, F5 in the
      // settings window (which the browser would take as a reload).
      const presses = [
        ['bandmap', 'F8', 'IK2XYZ', true],
        ['log', 'F8', 'IK2XYZ', false],
        ['cluster', 'Control+F3', 'QRZ?', false],
        ['settings', 'F5', 'TU', false],
      ];
      for (const [label, key, text, held] of presses) {
        const before = invoked(main, 'transmit').length;
        const keyed = count(sim, 'ptt on');
        if (held) {
          for (let i = 0; i < 6; i++) {
            await win[label].keyboard.down(key);
            await pause(60);
          }
          await win[label].keyboard.up(key);
        } else {
          await win[label].keyboard.press(key);
        }
        await keyedAndBack(sim, keyed + 1, `${key} in the ${label} window`);
        await until(() => invoked(main, 'transmit').length > before, { what: 'the transmit command' });
        await pause(1_000);
        assert.deepEqual(invoked(main, 'transmit').slice(before).map((m) => m.args.text), [text], `${key} in the ${label} window`);
      }
      assert.equal(await win.settings.evaluate(() => globalThis.notReloaded), true, 'F5 did not reload the settings window');

      // Escape in the log window while F4 goes out: the transmission ends at once.
      const aborts = invoked(main, 'tx_abort').length;
      const keyed = count(sim, 'ptt on');
      await win.log.keyboard.press('F4');
      await until(() => count(sim, 'ptt on') === keyed + 1, { timeout: 10_000, what: 'keying for F4' });
      await main.locator('[data-onair]').waitFor();
      await win.log.keyboard.press('Escape');
      const pressed = Date.now();
      await until(() => count(sim, 'ptt off') === keyed + 1, { timeout: 5_000, what: 'the abort' });
      assert.ok(Date.now() - pressed < 3_000, 'aborted at once');
      // The browser reports the page's messages a little after the radio has reacted to them.
      await until(() => invoked(main, 'tx_abort').length === aborts + 1, { what: 'tx_abort' });
      assert.deepEqual(invoked(main, 'transmit').at(-1).args, { text: LONG });

      // Escape with nothing on the air is the window's own: no abort, no error.
      await main.locator('[data-onair]').waitFor({ state: 'detached' });
      await win.log.keyboard.press('Escape');
      await pause(1_000);
      assert.equal(invoked(main, 'tx_abort').length, aborts + 1);
      assert.equal(await main.locator('[data-error]').count(), 0);

      // A held F1 with AUTO CQ ticked starts AUTO CQ once and leaves it running: a second CQ goes out.
      await main.locator('[data-autocq] input').check();
      const cqs = count(sim, 'ptt on');
      for (let i = 0; i < 6; i++) {
        await main.keyboard.down('F1');
        await pause(60);
      }
      await main.keyboard.up('F1');
      await until(() => count(sim, 'ptt on') >= cqs + 2, { timeout: 30_000, what: 'a repeated CQ after a held F1' });
      assert.equal(await autoCq(main), 'running');
      // Escape in the band map stops it.
      await win.bandmap.keyboard.press('Escape');
      await until(async () => (await autoCq(main)) === 'on', { what: 'AUTO CQ stopped from the band map' });
      await until(() => count(sim, 'ptt on') === count(sim, 'ptt off'), { timeout: 10_000, what: 'the radio unkeyed' });
      const last = count(sim, 'ptt on');
      await pause(2_500);
      assert.equal(count(sim, 'ptt on'), last, 'no CQ after Escape');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'after a click on the waterfall or a blank part of the main window, a typed call goes to the call field and stops AUTO CQ',
    timeoutMs: 120_000,
    async run(ctx) {
      const { sim, main, errors } = await onTheAir(ctx);
      const call = main.locator('.qso-entry-panel [data-field=call] input');
      const focused = () => main.evaluate(() => document.activeElement?.matches('canvas[data-waterfall]') ? 'waterfall' : document.activeElement?.tagName);
      const canvas = main.locator('canvas[data-waterfall]');

      // AUTO CQ runs; the operator clicks a signal on the waterfall and types the call heard.
      await main.locator('[data-autocq] input').check();
      await main.keyboard.press('F1');
      await until(() => count(sim, 'ptt on') >= 1, { timeout: 10_000, what: 'the first CQ' });
      assert.equal(await autoCq(main), 'running');
      const box = await canvas.boundingBox();
      await main.mouse.click(box.x + box.width * 0.4, box.y + box.height * 0.5);
      assert.equal(await focused(), 'waterfall');
      await main.keyboard.type('dl1abc');
      await until(async () => (await call.inputValue()) === 'DL1ABC', { what: 'the call typed after the waterfall click' });
      const name = main.locator('.qso-entry-panel [data-field=name] input');
      await until(async () => (await name.inputValue()) === 'KARL', { what: "the names file's proposal for DL1ABC" });
      assert.equal(await autoCq(main), 'on', 'AUTO CQ stopped by the typed call');

      // The waterfall keeps its own keys: the arrow tunes, the call stays.
      await main.mouse.click(box.x + box.width * 0.6, box.y + box.height * 0.5);
      const tunes = invoked(main, 'set_freq').length;
      await main.keyboard.press('ArrowRight');
      await until(() => invoked(main, 'set_freq').length > tunes, { what: 'the arrow tuning' });
      assert.equal(await call.inputValue(), 'DL1ABC');

      // A click on a blank part of the window, then the next call.
      await call.fill('');
      const column = await main.locator('main.column').boundingBox();
      await main.mouse.click(column.x + 4, box.y + box.height * 0.5);
      assert.equal(await focused(), 'BODY');
      await main.keyboard.type('k1ar');
      await until(async () => (await call.inputValue()) === 'K1AR', { what: 'the call typed after the blank click' });

      // The proposal for the call before does not stay with the new one (the names file has none
      // for K1AR); then a field that takes text keeps what is typed into it.
      await until(async () => (await name.inputValue()) === '', { what: "DL1ABC's name gone with K1AR" });
      await name.click();
      await main.keyboard.type('hans');
      assert.equal((await name.inputValue()).toUpperCase(), 'HANS');
      assert.equal(await call.inputValue(), 'K1AR');
      assert.deepEqual(errors, []);
    },
  },
];
