// The page in the browser's language, and one language for all windows.
import assert from 'node:assert/strict';

const IT_NOTE = 'Questa finestra non è ancora pronta.';
const EN_NOTE = 'This window is not ready yet.';

async function openWindow(context, url, label) {
  const page = await context.newPage();
  await page.goto(label ? `${url}#${label}` : url);
  await page.locator('main.window-view').waitFor();
  return page;
}

export const tests = [
  {
    name: 'the page loads in Italian for an Italian browser',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'it-IT' });
      const page = await openWindow(context, program.url, 'settings');
      assert.equal(await page.title(), 'ZUV-RTTY');
      assert.equal(await page.locator('h1').textContent(), 'ZUV-RTTY Impostazioni');
      assert.equal(await page.locator('.note').textContent(), IT_NOTE);
      assert.equal(await page.getAttribute('[role=group]', 'aria-label'), 'Lingua');
      assert.equal(await page.locator('button.on').textContent(), 'IT');
      // The initial language is not stored; only a switch writes it.
      assert.equal(await page.evaluate(() => localStorage.getItem('zuv-rtty.lang')), null);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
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
      assert.equal(await page.locator('h1').textContent(), 'ZUV-RTTY');
      assert.equal(await page.locator('.note').textContent(), EN_NOTE);
      assert.equal(await page.locator('button.on').textContent(), 'EN');
      // Version from the shell, the Linux class from the inline script, the icon and country file.
      await page.locator('.version').waitFor();
      assert.match(await page.locator('.version').textContent(), /^v\d+\.\d+\.\d+$/);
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
      const page = await openWindow(context, program.url);
      await page.evaluate(() => localStorage.setItem('zuv-rtty.lang', 'en'));
      await page.reload();
      await page.locator('main.window-view').waitFor();
      assert.equal(await page.locator('.note').textContent(), EN_NOTE);
      await page.evaluate(() => localStorage.setItem('zuv-rtty.lang', 'de'));
      await page.reload();
      await page.locator('main.window-view').waitFor();
      assert.equal(await page.locator('.note').textContent(), IT_NOTE);
    },
  },
  {
    name: 'switching the language in one window switches the other open windows',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'en-US' });
      const main = await openWindow(context, program.url);
      const settings = await openWindow(context, program.url, 'settings');
      const log = await openWindow(context, program.url, 'log');
      for (const p of [main, settings, log]) assert.equal(await p.locator('.note').textContent(), EN_NOTE);

      await settings.getByRole('button', { name: 'IT', exact: true }).click();
      for (const p of [main, settings, log]) {
        await p.locator('.note', { hasText: IT_NOTE }).waitFor({ timeout: 5_000 });
        assert.equal(await p.locator('button.on').textContent(), 'IT');
      }
      assert.equal(await settings.locator('h1').textContent(), 'ZUV-RTTY Impostazioni');
      assert.equal(await settings.evaluate(() => document.documentElement.lang), 'it');
      assert.equal(await main.evaluate(() => localStorage.getItem('zuv-rtty.lang')), 'it');

      await log.getByRole('button', { name: 'EN', exact: true }).click();
      for (const p of [main, settings, log]) await p.locator('.note', { hasText: EN_NOTE }).waitFor({ timeout: 5_000 });
      assert.deepEqual(errors, []);
    },
  },
];
