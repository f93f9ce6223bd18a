// The settings store across windows: saves reload the other windows, nothing another window saved
// is lost, and a stored object of any shape never stops a page.
import assert from 'node:assert/strict';
import { openWindow, storedSettings, until, windowOps } from './helpers.mjs';

const fontSize = (page, win) => page.locator(`[data-font-window=${win}] input[type=number]`);

export const tests = [
  {
    name: 'settings saved in one window reload in the others, and the last save keeps what the others saved',
    async run({ startProgram, openBrowser, startSimulator }) {
      const sim = await startSimulator();
      const program = await startProgram();
      const { context, errors } = await openBrowser();
      const main = await openWindow(context, program.url);
      const settings = await openWindow(context, program.url, 'settings');
      const other = await openWindow(context, program.url, 'cluster');

      // A change in the settings window: the main window reloads and pushes it to the shell.
      await settings.locator('[data-tab=files]').click();
      await settings.getByLabel('Always on top').check();
      await until(() => windowOps(main, 'setAlwaysOnTop').some((m) => m.label === 'main' && m.onTop === true), {
        what: 'the main window to apply its new always-on-top',
      });

      // Fonts in the Display tab; a second settings page shows them after its reload.
      await settings.locator('[data-tab=display]').click();
      await fontSize(settings, 'decoder').fill('20');
      await fontSize(settings, 'decoder').press('Tab');
      const second = await openWindow(context, program.url, 'settings');
      await second.locator('[data-tab=display]').click();
      assert.equal(await fontSize(second, 'decoder').inputValue(), '20');
      await settings.locator('[data-font-window=log] input[type=checkbox]').check();
      await until(async () => (await second.locator('[data-font-window=log] input[type=checkbox]').isChecked()), {
        what: 'the other settings page to reload',
      });
      // The sample of a row is drawn with the row's own font settings.
      assert.equal(await second.locator('[data-font-window=decoder] .sample').evaluate((e) => getComputedStyle(e).fontSize), '20px');

      // Then the main window saves (the address that connected): every change above survives.
      await main.locator('.top-bar input.url').fill(sim.url);
      await main.locator('.top-bar button.connect').click();
      await until(async () => (await storedSettings(other))?.tciUrl === sim.url, { what: 'the main window to save the address' });
      const stored = await storedSettings(other);
      assert.equal(stored.onTop, true);
      assert.equal(stored.fonts.decoder.size, 20);
      assert.equal(stored.fonts.log.slashedZero, true);
      assert.equal(stored.cluster.password, '');
      assert.equal(Object.keys(stored).length, 45);
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'a stored object that is missing, empty, truncated, not JSON or full of wrong types loads as defaults and never stops a page',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser();
      const page = await openWindow(context, program.url, 'settings');
      const junk = {};
      for (const key of ['myCall', 'tciUrl', 'fonts', 'squelch', 'operators', 'udpPort', 'cluster', 'logCols', 'skimSegs', 'txLevel', 'exch']) {
        junk[key] = { wrong: [1, 'type', null] };
      }
      junk.fonts = { decoder: { family: 5, size: 'big', slashedZero: 'yes' } };
      const cases = [null, '', '{"myCall":"IK2ABC","fonts":{"decoder":{"size":2', 'not json at all', '42', JSON.stringify(junk)];
      for (const text of cases) {
        const consoleErrors = [];
        const onConsole = (m) => m.type() === 'error' && consoleErrors.push(m.text());
        page.on('console', onConsole);
        await page.evaluate((t) => (t === null ? localStorage.removeItem('zuv-rtty.settings') : localStorage.setItem('zuv-rtty.settings', t)), text);
        await page.reload();
        await page.locator('[data-tab=display]').click();
        assert.equal(await fontSize(page, 'decoder').inputValue(), '', `case ${text}`);
        assert.equal(await fontSize(page, 'decoder').getAttribute('placeholder'), '14');
        assert.equal(await page.locator('[data-font-window=decoder] select').inputValue(), '');
        const broken = text && !text.startsWith('{"wrong') && text !== JSON.stringify(junk);
        assert.equal(consoleErrors.some((e) => e.startsWith('settings.load failed')), Boolean(broken), `case ${text}: ${consoleErrors}`);
        page.off('console', onConsole);
      }
      // The main window of that junk starts with the default address and pushes the defaults.
      const main = await openWindow(context, program.url);
      assert.equal(await main.locator('.top-bar input.url').inputValue(), 'ws://127.0.0.1:50001');
      // The browser reports each frame the page sends as it sees it: wait for all of them.
      const pushed = {
        'set_tx_level 100': (m) => m.cmd === 'set_tx_level' && m.args.pct === 100,
        'set_fkeys off': (m) => m.cmd === 'set_fkeys' && m.args.global === false && m.args.ctrlRow === false,
        'set_spot_filter off': (m) => m.cmd === 'set_spot_filter' && m.args.acceptAll === false,
        'set_tx_delay 0': (m) => m.cmd === 'set_tx_delay' && m.args.ms === 0,
      };
      const missing = () => Object.keys(pushed).filter((k) => !main.sent.some((m) => m.op === 'invoke' && pushed[k](m)));
      await until(() => missing().length === 0, { what: 'the default settings pushed' }).catch((e) => {
        throw new Error(`${e.message}: missing ${missing().join(', ')}`);
      });
      assert.deepEqual(errors, []);
    },
  },
];
