// The reference files in the settings window against the real program and the local fixture
// server: the SCP and call-database rows follow the back end's events through an update, a failure
// the main window met shows where the operator looks, call-history downloads fill the Contest tab,
// and the country file comes from the publisher's (fixture) site and goes back to the carried one.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { openWindow, screenshot, setLanguage, storedSettings, until } from './helpers.mjs';

const text = (page, selector) => page.locator(selector).first().textContent();

/** A MASTER.SCP of `n` distinct calls (over the download's 10000-byte minimum). */
function masterScp(n) {
  const lines = ['# fixture list'];
  for (let i = 0; lines.length <= n; i++) lines.push(`${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(65 + ((i / 26) | 0) % 26)}${i % 10}${String.fromCharCode(65 + ((i / 260) | 0) % 26)}XZ`);
  return lines.join('\r\n') + '\r\n';
}

export const tests = [
  {
    name: 'SCP, call database, call history and country file follow their downloads from the fixture server',
    timeoutMs: 150_000,
    async run({ startProgram, openBrowser, startFixture }) {
      const fixture = await startFixture();
      const program = await startProgram({ sites: fixture.sites, env: fixture.env });
      const { context, errors } = await openBrowser({ viewport: { width: 1000, height: 940 } });

      // The settings window is open when the main window starts with a list that is gone.
      const settings = await openWindow(context, program.url, 'settings');
      await settings.evaluate(() => {
        const s = JSON.parse(localStorage.getItem('zuv-rtty.settings') ?? '{}');
        localStorage.setItem('zuv-rtty.settings', JSON.stringify({ ...s, scpPath: '/nonexistent/MASTER.SCP' }));
      });
      await settings.locator('[data-tab=files]').click();
      const main = await openWindow(context, program.url);
      const scpError = settings.locator('[data-error=scp]');
      await scpError.waitFor({ timeout: 15_000 });
      assert.match(await scpError.textContent(), /^scp load \/nonexistent\/MASTER\.SCP: /);
      assert.match(await text(settings, '[data-scp-info]'), /callsigns from starter/);

      // Update from web: the fixture's MASTER.SCP replaces the starter list; the failure goes.
      await settings.locator('[data-action=scp-update]').click();
      await until(async () => /MASTER\.SCP/.test(await text(settings, '[data-scp-info]')), { timeout: 30_000, what: 'the downloaded list' });
      assert.equal(await scpError.count(), 0);
      const scpPath = (await storedSettings(settings)).scpPath;
      assert.match(scpPath, /zuv-rtty\/MASTER\.SCP$/);
      assert.match(await text(settings, '[data-row=scp] .date'), /^· \d{4}-\d\d-\d\d$/);
      // The hint names the site the download really went to (sites.json).
      assert.match(await text(settings, '[data-action=scp-update] ~ .ctl-hint'), new RegExp(`from ${new URL(fixture.sites.scp).host}$`));

      // The call database: nothing downloaded yet (the start-up task's first report), unless the
      // refresh the program makes 20 s after its start has already run on a busy machine.
      await until(async () => (await settings.locator('[data-calldb-known]').count()) > 0, { what: 'the call-database status' });
      if ((await text(settings, '[data-calldb-known]')) === '0 active callsigns') {
        assert.equal(await text(settings, '[data-calldb-date]'), '· not downloaded yet');
      } else {
        assert.equal(await text(settings, '[data-calldb-date]'), `· ${new Date().toISOString().slice(0, 10)}`);
      }

      // Update now: every list and MASTER.SCP (the list in use came from it) from the fixture. The
      // SCP row follows "scp:status" with the new list's size without a click of its own.
      await fixture.control({ op: 'put', path: '/MASTER.SCP', body: masterScp(2500) });
      const update = settings.locator('[data-action=calldb-update]');
      await update.click();
      await until(async () => (await update.textContent()) === 'Updating…' || (await text(settings, '[data-calldb-known]')) !== '0 active callsigns', {
        what: 'the running update',
      });
      await until(async () => (await update.textContent()) === 'Update now' && !(await update.isDisabled()), { timeout: 90_000, what: 'the update to end' });
      const known = Number((await text(settings, '[data-calldb-known]')).replace(/[^0-9]/g, ''));
      assert.ok(known > 50_000, `known calls: ${known}`);
      assert.equal(await text(settings, '[data-calldb-date]'), `· ${new Date().toISOString().slice(0, 10)}`);
      assert.equal(await settings.locator('[data-error=calldb]').count(), 0);
      await until(async () => /^2,500 callsigns from /.test((await text(settings, '[data-scp-info]')).trim()), { what: 'the SCP row to follow scp:status' });

      // The country file: BIG CTY from the fixture's publisher pages, then back to the carried copy.
      assert.match(await text(settings, '[data-cty-status]'), /^\d+ countries$/);
      assert.equal(await text(settings, '[data-cty-origin]'), '· bundled cty.dat');
      await settings.locator('[data-action=cty-update]').click();
      await until(async () => /bigcty-\d{8}\.zip/.test(await text(settings, '[data-cty-origin]')), { timeout: 30_000, what: 'the BIG CTY download' });
      await settings.locator('[data-action=cty-reset]').waitFor();

      await screenshot(settings, 'settings-files-en');
      await setLanguage(main, 'it');
      await until(async () => (await text(settings, '[data-tab=files]')) === 'File e aggiornamenti', { what: 'Italian' });
      await screenshot(settings, 'settings-files-it');
      await settings.locator('[data-action=cty-reset]').click();
      await until(async () => (await text(settings, '[data-cty-origin]')) === '· cty.dat incluso', { what: 'the carried copy' });
      assert.equal(await settings.locator('[data-action=cty-reset]').count(), 0);

      // The Contest tab: the carried files are listed and chosen by contest id.
      await settings.locator('[data-tab=contest]').click();
      const row = (id) => settings.locator(`tr[data-contest=${id}]`);
      await until(async () => /30 nominativi/.test(await text(settings, 'tr[data-contest=CQWWRTTY] [data-status]')), { what: 'the carried CQWW file' });
      assert.equal(await row('CQWWRTTY').locator('select[data-field=file]').inputValue(), 'CQWWRTTY-QB9TLM-2026-11-20.txt');
      assert.equal(await row('CQWWRTTY').locator('select[data-field=column]').inputValue(), 'State');
      assert.ok((await text(settings, '.contest-tab .help')).endsWith(`UPDATE li scarica da ${fixture.sites.callHistory}.`));
      assert.equal(await row('EARTTY').locator('[data-action=download]').getAttribute('title'), `Scarica ${fixture.sites.callHistory}EARTTY.txt`);
      await screenshot(settings, 'settings-contest-it');
      await setLanguage(main, 'en');

      // UPDATE downloads the contest's file from the site and makes it the contest's file.
      await row('CQWWRTTY').locator('[data-action=download]').click();
      await until(async () => (await text(settings, 'tr[data-contest=CQWWRTTY] [data-status]')) === 'Downloaded: CQWWRTTY.txt', { what: 'the download' });
      assert.equal(await row('CQWWRTTY').locator('select[data-field=file]').inputValue(), 'CQWWRTTY.txt');
      assert.equal((await storedSettings(settings)).contestFiles.CQWWRTTY, 'CQWWRTTY.txt');
      await until(async () => (await row('CQWWRTTY').locator('select[data-field=column] option').allTextContents()).join() === 'Name,State,UserText', {
        what: 'the columns of the new file',
      });
      // A contest the site has no file for: the back end's text in that row, in the error style.
      await row('EARTTY').locator('[data-action=download]').click();
      const failed = row('EARTTY').locator('[data-status].failed');
      await failed.waitFor();
      assert.equal(await failed.textContent(), 'UPDATE: file not yet available on the site');
      // Choosing "(none)" stores an empty text: CQ WW then takes the zone alone.
      await row('CQWWRTTY').locator('select[data-field=file]').selectOption('');
      await until(async () => (await text(settings, 'tr[data-contest=CQWWRTTY] [data-status]')) === 'Downloaded: CQWWRTTY.txt', { what: 'the status to stay' });
      assert.equal((await storedSettings(settings)).contestFiles.CQWWRTTY, '');
      assert.equal(await row('CQWWRTTY').locator('select[data-field=column]').isDisabled(), true);
      await settings.locator('select[data-field=activeContest]').selectOption('EARTTY');
      assert.equal(await row('EARTTY').evaluate((r) => r.classList.contains('active')), true);
      await until(async () => /^\d+ calls$/.test(await text(settings, '[data-names-count]')), { what: 'the names file count' });
      await screenshot(settings, 'settings-contest-en');

      // A file's name and its columns are shown as text, never as markup; two unnamed columns are
      // listed as "?" each.
      const folder = await settings.locator('[data-action=open-folder]').getAttribute('title');
      const name = '<img src=x onerror="window.__pwned=1">.txt';
      writeFileSync(path.join(folder, name), '!!Order!!,Call,<i>Exch1</i>,,,Exch4,\r\nI2XYZ,<b>MI</b>,,,14,\r\n');
      await settings.locator('[data-action=refresh]').click();
      await row('ARIDXRTTY').locator('select[data-field=file]').selectOption(name);
      await until(async () => (await row('ARIDXRTTY').locator('select[data-field=column] option').allTextContents()).includes('<i>Exch1</i>'), {
        what: 'the columns of a file named like markup',
      });
      const columns = await row('ARIDXRTTY').locator('select[data-field=column] option').allTextContents();
      assert.equal(columns.filter((c) => c === '?').length, 2, columns.join(' | '));
      assert.equal(await settings.locator('.contest-tab img, .contest-tab i').count(), 0);
      assert.equal(await settings.evaluate(() => window.__pwned), undefined);

      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'the QSO entry form proposes the received exchange and the name from the carried call-history files',
    timeoutMs: 60_000,
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser();
      const settings = await openWindow(context, program.url, 'settings');
      await settings.evaluate(() => {
        const s = JSON.parse(localStorage.getItem('zuv-rtty.settings') ?? '{}');
        const logColSets = { ...(s.logColSets ?? {}), general: ['exchRcvd', 'name', 'note'] };
        localStorage.setItem('zuv-rtty.settings', JSON.stringify({ ...s, activeContest: 'CQWWRTTY', logColSet: 'general', logColSets }));
      });
      const main = await openWindow(context, program.url);
      const input = (field) => main.locator(`.entry-fields [data-field=${field}] input`);

      // K3LR is in Pennsylvania: the state's CQ zone and the state, and the name from NAMES.
      await input('call').fill('k3lr');
      await until(async () => (await input('exchRcvd').inputValue()) === '5 PA', { what: 'the proposed exchange' });
      assert.equal(await input('name').inputValue(), 'TIM');
      assert.equal(await input('exchRcvd').evaluate((e) => e.classList.contains('suggested')), true);
      const tip = await input('exchRcvd').getAttribute('title');
      assert.ok(
        tip.startsWith('Suggested: CQ WW RTTY DX · BIGCTY (CQ zone) + CQWWRTTY-QB9TLM-2026-11-20.txt (State)\n(can always be changed)\n\nHis exchange'),
        tip,
      );

      // A call of another entity gets the country file's zone alone; a typed value stays.
      await input('call').fill('DL1ABC');
      await until(async () => (await input('exchRcvd').inputValue()) === '14', { what: 'the zone of DL1ABC' });
      assert.equal(await input('name').inputValue(), 'KARL');
      await input('exchRcvd').fill('15');
      await input('call').fill('K1ABC');
      await until(async () => (await input('name').inputValue()) === 'JOHN', { what: 'the name of K1ABC' });
      assert.equal(await input('exchRcvd').inputValue(), '15');
      assert.equal(await input('exchRcvd').evaluate((e) => e.classList.contains('suggested')), false);
      assert.deepEqual(errors, []);
    },
  },
];
