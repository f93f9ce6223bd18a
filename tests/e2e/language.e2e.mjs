// The page in the browser's language, and one language for all windows, switched live.
import assert from 'node:assert/strict';
import { openWindow } from './helpers.mjs';

const connectButton = (page) => page.locator('.top-bar button.connect');

export const tests = [
  {
    name: 'the page loads in Italian for an Italian browser',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'it-IT' });
      const settings = await openWindow(context, program.url, 'settings');
      assert.equal(await settings.title(), 'ZUV-RTTY');
      assert.equal(await settings.locator('[data-tab=station]').textContent(), 'Stazione');
      assert.equal(await settings.locator('[data-tab=station]').getAttribute('title'), 'Operatori: nominativo, nome, QTH, locatore; frequenza a log');
      assert.equal(await settings.locator('.pin').textContent(), 'in primo piano');
      const main = await openWindow(context, program.url);
      assert.equal(await connectButton(main).textContent(), 'Connetti');
      assert.equal(await main.getAttribute('.lang', 'aria-label'), 'Lingua');
      assert.equal(await main.locator('.lang button.on').textContent(), 'IT');
      // The initial language is not stored; only a switch writes it.
      assert.equal(await main.evaluate(() => localStorage.getItem('zuv-rtty.lang')), null);
      assert.equal(await main.evaluate(() => document.documentElement.lang), 'en');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'the page loads in English for an English browser, with its shell pieces',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'en-GB' });
      const page = await openWindow(context, program.url);
      assert.equal(await page.title(), 'ZUV-RTTY');
      assert.equal(await connectButton(page).textContent(), 'Connect');
      assert.equal(await page.locator('.lang button.on').textContent(), 'EN');
      // Version from the shell, the Linux class from the inline script, the icon and country file.
      await page.locator('.top-bar .version').waitFor();
      assert.match(await page.locator('.top-bar .version').textContent(), /^v\d+\.\d+\.\d+$/);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('linux')), true);
      const statics = await page.evaluate(async () => {
        const icon = await fetch('/favicon.png');
        const cty = await fetch('/cty.dat');
        return { icon: icon.status, iconType: icon.headers.get('content-type'), cty: cty.status, ctyText: (await cty.text()).slice(0, 200) };
      });
      assert.equal(statics.icon, 200);
      assert.match(statics.iconType, /^image\/png/);
      assert.equal(statics.cty, 200);
      assert.match(statics.ctyText, /^\S.*:\s*\d+:\s*\d+:\s*[A-Z]{2}:/);
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'a stored language wins over the browser language',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context } = await openBrowser({ locale: 'it-IT' });
      const page = await openWindow(context, program.url, 'settings');
      await page.evaluate(() => localStorage.setItem('zuv-rtty.lang', 'en'));
      await page.reload();
      await page.locator('[data-tab=station]', { hasText: 'Station' }).waitFor();
      await page.evaluate(() => localStorage.setItem('zuv-rtty.lang', 'de'));
      await page.reload();
      await page.locator('[data-tab=station]', { hasText: 'Stazione' }).waitFor();
    },
  },
  {
    name: 'switching the language in the Display tab switches every open window at once, and back from the top bar',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'en-US' });
      const main = await openWindow(context, program.url);
      const settings = await openWindow(context, program.url, 'settings');
      const log = await openWindow(context, program.url, 'log');
      await settings.locator('[data-tab=display]').click();
      await settings.locator('[data-section=display] select').first().selectOption('it');
      // The tab labels of the settings window follow at once, the other windows through storage.
      assert.equal(await settings.locator('[data-tab=display]').textContent(), 'Aspetto');
      assert.equal(await settings.locator('legend').first().textContent(), 'Lingua');
      await connectButton(main).filter({ hasText: 'Connetti' }).waitFor({ timeout: 5_000 });
      await main.locator('.top-bar button', { hasText: 'Impostazioni' }).waitFor();
      await log.getByRole('button', { name: 'Nuovo log', exact: true }).waitFor({ timeout: 5_000 });
      assert.equal(await settings.evaluate(() => document.documentElement.lang), 'it');
      assert.equal(await main.evaluate(() => localStorage.getItem('zuv-rtty.lang')), 'it');

      await main.getByRole('button', { name: 'EN', exact: true }).click();
      await settings.locator('[data-tab=display]', { hasText: 'Display' }).waitFor({ timeout: 5_000 });
      assert.equal(await settings.locator('[data-section=display] select').first().inputValue(), 'en');
      await log.getByRole('button', { name: 'New log', exact: true }).waitFor({ timeout: 5_000 });
      assert.deepEqual(errors, []);
    },
  },
];
