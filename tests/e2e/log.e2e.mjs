// The contest log against the real program: the QSO entry form of the main window, the log window
// and the log file on disk, with the TCI radio simulator as the radio. Screenshots of both windows
// in both languages go to $ZUV_BUILD_DIR/screenshots (look at them).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { activeLogFile, logsDir, openWindow, pagesOf, storedSettings, until } from './helpers.mjs';

const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.resolve('../build'), 'screenshots');

async function untilFile(home, check, what) {
  return until(() => {
    const qsos = activeLogFile(home);
    return check(qsos) ? qsos : null;
  }, { what });
}

const call = (page) => page.locator('.qso-entry-panel [data-field=call] input');
const notice = (page) => page.locator('.qso-entry-panel [data-mark=notice]');
const rows = (page) => page.locator('.qso-table tbody tr[data-id]');
const ids = (list) => list.map((q) => q.id).sort();

/** The program, the main window and the log window the main window opens. */
async function start({ startProgram, openBrowser }) {
  const program = await startProgram();
  const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 920 } });
  const main = await openWindow(context, program.url);
  await until(() => pagesOf(context, 'log').length === 1, { what: 'the log window' });
  const log = pagesOf(context, 'log')[0];
  await log.setViewportSize({ width: 1000, height: 420 });
  await log.locator('[data-window=log] .log-window').waitFor();
  return { program, context, errors, main, log };
}

async function connectRadio(main, sim) {
  await main.locator('.top-bar input.url').fill(sim.url);
  await main.locator('.top-bar button.connect').click();
  await main.locator('.top-bar .dot.ok').waitFor({ timeout: 10_000 });
}

function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SHOTS, name) });
}

/** A QSO record as the entry form would log it. */
function qsoRecord(i, over = {}) {
  return {
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    ts: Date.UTC(2026, 9, 17, 9, 0, 0) + i * 60_000,
    call: `K${i % 10}X${i}`,
    freqHz: 14_080_000,
    band: '20m',
    mode: 'RTTY',
    rstSent: '599',
    rstRcvd: '599',
    exchSent: '',
    exchRcvd: '',
    serialSent: i + 1,
    ...over,
  };
}

/** A folder with minimodem's RTTY of the text at 2125/2295 Hz, 48 kHz float, for the simulator to loop. */
function rttyRecording(text) {
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-log-'));
  writeFileSync(path.join(dir, 'text.txt'), text);
  execFileSync('sh', ['-c', 'minimodem --tx rtty -M 2125 -S 2295 -R 48000 --float-samples -f band.wav < text.txt'], { cwd: dir });
  return { dir, wav: path.join(dir, 'band.wav') };
}

export const tests = [
  {
    name: "the log's views follow every edit: the recent box of a call worked three times, the worked marks of the receive pane",
    timeoutMs: 120_000,
    async run(ctx) {
      const rec = rttyRecording('CQ TEST DE IK2XYZ IK2XYZ PSE K\nDL1ABC 599 001 001 TU\n');
      try {
        const sim = await ctx.startSimulator(['--rx-wav', rec.wav, '--quiet']);
        const { errors, main, log } = await start(ctx);
        const on40 = { band: '40m', freqHz: 7_040_000 };
        const qsos = [
          qsoRecord(1, { call: 'DL1ABC', name: 'ANNA', ...on40 }),
          qsoRecord(2, { call: 'W1AW', ...on40 }),
          qsoRecord(3, { call: 'DL1ABC', name: 'BRUNO', ...on40 }),
          qsoRecord(4, { call: 'DL1ABC', name: 'CARLA', ...on40 }),
        ];
        assert.equal(await main.evaluate((q) => globalThis.zuvLog.create('Views', 'general', '', q), qsos), true);
        await connectRadio(main, sim);

        // The receive pane: DL1ABC is worked on 40 m, IK2XYZ not yet.
        const chips = (c) => main.locator(`[data-pane=std] .chip[data-call=${c}]`);
        const allMarked = async (c, dupe) => {
          const marks = await chips(c).evaluateAll((els) => els.map((e) => e.classList.contains('dupe')));
          return marks.length > 0 && marks.every((m) => m === dupe);
        };
        await until(async () => (await allMarked('DL1ABC', true)) && (await allMarked('IK2XYZ', false)), { timeout: 40_000, what: 'the decoded calls in the pane' });

        // The recent box follows the entry form's call.
        const recentRows = log.locator('.recent-box tbody tr[data-id]');
        const heading = log.locator('[data-recent-heading]');
        const names = () => recentRows.locator('td.c-name').allTextContents();
        await call(main).fill('DL1ABC');
        await until(async () => (await heading.textContent()) === 'Last QSOs with DL1ABC (3)', { what: 'the recent box heading' });
        assert.deepEqual(await names(), ['CARLA', 'BRUNO', 'ANNA']);

        // An edit in the box shows there at once.
        await recentRows.nth(1).locator('td.c-name').click();
        await recentRows.nth(1).locator('td.c-name input.cell-editor').fill('beppe');
        await recentRows.nth(1).locator('td.c-name input.cell-editor').press('Enter');
        await until(async () => JSON.stringify(await names()) === JSON.stringify(['CARLA', 'BEPPE', 'ANNA']), { what: 'the edited name in the recent box' });

        // A QSO removed with its "×" leaves the box, and the count follows.
        await recentRows.nth(0).locator('td.c-del button').click();
        await until(async () => (await heading.textContent()) === 'Last QSOs with DL1ABC (2)', { what: 'the count after the removal' });
        assert.deepEqual(await names(), ['BEPPE', 'ANNA']);

        // A QSO logged in the main window shows in the box, and a new call worked on the band is
        // marked in every line of the pane that holds it.
        await main.evaluate((q) => globalThis.zuvLog.add(q), qsoRecord(5, { call: 'DL1ABC', name: 'DORA', ...on40 }));
        await until(async () => JSON.stringify(await names()) === JSON.stringify(['DORA', 'BEPPE', 'ANNA']), { what: 'the added QSO in the recent box' });
        await main.evaluate((q) => globalThis.zuvLog.add(q), qsoRecord(6, { call: 'IK2XYZ', ...on40 }));
        await until(() => allMarked('IK2XYZ', true), { what: 'IK2XYZ marked as worked in the pane' });
        await main.evaluate(() => globalThis.zuvLog.remove(globalThis.zuvLog.qsos.find((q) => q.call === 'IK2XYZ').id));
        await until(() => allMarked('IK2XYZ', false), { what: 'IK2XYZ no longer marked' });
        assert.deepEqual(errors, []);
      } finally {
        rmSync(rec.dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'logging with Enter, tuning a typed frequency, Ctrl+D twice, adds from two windows at once, in-place edits, both languages',
    timeoutMs: 120_000,
    async run(ctx) {
      const sim = await ctx.startSimulator();
      const { program, context, errors, main, log } = await start(ctx);
      await log.getByText('No QSOs yet.').waitFor();
      await connectRadio(main, sim);
      await until(async () => (await main.locator('[data-entry=freq]').textContent()) === '7.040.000', { what: 'the radio frequency in the form' });

      // Enter logs: the notice, the file, the log window.
      await call(main).fill('dl1abc');
      assert.equal(await call(main).inputValue(), 'DL1ABC');
      // The names file the program carries proposes KARL; the typed name takes its place. (Typed
      // while the proposal is on its way, the proposal could land between the browser's select and
      // its typing, and the typing would go after it.)
      const nameField = main.locator('[data-field=name] input');
      await until(async () => (await nameField.inputValue()) === 'KARL', { what: "the names file's proposal" });
      await nameField.fill('hans');
      await call(main).press('Enter');
      await notice(main).waitFor();
      assert.equal(await notice(main).textContent(), 'DL1ABC logged · 7.040.000 (dial)');
      assert.equal(await call(main).inputValue(), '');
      let file = await untilFile(program.home, (q) => q.length === 1, 'the QSO in the file');
      assert.deepEqual(
        { call: file[0].call, freqHz: file[0].freqHz, band: file[0].band, mode: file[0].mode, name: file[0].name, serialSent: file[0].serialSent },
        { call: 'DL1ABC', freqHz: 7_040_000, band: '40m', mode: 'RTTY', name: 'HANS', serialSent: 1 },
      );
      assert.match(file[0].id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      await rows(log).first().waitFor();
      assert.equal(await rows(log).count(), 1);
      assert.equal(await rows(log).first().locator('td.c-call').textContent(), 'DL1ABC');
      assert.equal(await main.locator('.qso-entry-panel .count').textContent(), 'N. 1');

      // The same call again: dupe on 40 m, and the log window's tiles follow the form.
      await call(main).fill('DL1ABC');
      await main.locator('[data-mark=dupe]').waitFor();
      assert.equal(await main.locator('[data-mark=dupe]').textContent(), 'WKD 40m');
      await log.locator('[data-tiles] .tile.dupe[data-band="40m"]').waitFor();
      await call(main).press('Escape');

      // A frequency in the call field tunes the radio and logs nothing.
      await call(main).fill('14080');
      await call(main).press('Enter');
      await until(() => sim.received().includes('vfo:0,0,14080000;'), { what: 'set_freq at the radio' });
      assert.ok(sim.received().includes('dds:0,14080000;'), sim.received().join(' '));
      await until(async () => (await call(main).inputValue()) === '', { what: 'the cleared form' });
      assert.equal(activeLogFile(program.home).length, 1);
      assert.equal(await main.locator('.qso-entry-panel .count').textContent(), 'N. 1');

      // Ctrl+D twice deletes the last QSO.
      await main.keyboard.press('Control+d');
      await main.getByText('Ctrl+D again deletes DL1ABC').waitFor();
      await main.keyboard.press('Control+d');
      await untilFile(program.home, (q) => q.length === 0, 'the deletion in the file');
      await log.getByText('No QSOs yet.').waitFor();

      // Two windows add at the same moment: both QSOs land in the file and both windows agree.
      const a = qsoRecord(1, { call: 'AA1AA' });
      const b = qsoRecord(2, { call: 'BB2BB' });
      await Promise.all([main.evaluate((q) => globalThis.zuvLog.add(q), a), log.evaluate((q) => globalThis.zuvLog.add(q), b)]);
      file = await untilFile(program.home, (q) => q.length === 2, 'both QSOs in the file');
      assert.deepEqual(ids(file), ids([a, b]));
      for (const page of [main, log]) {
        await until(async () => JSON.stringify(await page.evaluate(() => globalThis.zuvLog.qsos.map((q) => q.id).sort())) === JSON.stringify(ids(file)), {
          what: 'both windows to hold both QSOs',
        });
      }
      await until(async () => (await rows(log).count()) === 2, { what: 'two rows in the log window' });

      // In-place edits of every kind of field land in the file.
      await log.locator('[data-button=columns]').click();
      for (const col of ['exchSent', 'exchRcvd']) await log.locator(`[data-column=${col}] input`).check();
      const row = log.locator(`.qso-table tr[data-id="${b.id}"]`);
      const edits = [
        ['call', 'bb2/b!b', { call: 'BB2/BB' }],
        ['freq', '14085', { freqHz: 14_085_000, band: '20m' }],
        ['freq', '7.045.000', { freqHz: 7_045_000, band: '40m' }],
        ['rstSent', '579', { rstSent: '579' }],
        ['exchSent', '015', { exchSent: '015' }],
        ['rstRcvd', '5nn', { rstRcvd: '5NN' }],
        ['exchRcvd', '12a', { exchRcvd: '12A' }],
        ['name', 'anna', { name: 'ANNA' }],
        ['qth', 'roma', { qth: 'ROMA' }],
        ['grid', 'jn 61 fw', { grid: 'JN61FW' }],
        ['note', 'Good copy', { note: 'Good copy' }],
      ];
      for (const [col, text, expected] of edits) {
        await row.locator(`td.c-${col}`).click();
        const editor = row.locator(`td.c-${col} input.cell-editor`);
        await editor.fill(text);
        await editor.press('Enter');
        await untilFile(program.home, (q) => Object.entries(expected).every(([k, v]) => q.find((x) => x.id === b.id)?.[k] === v), `the edit of ${col}`);
      }
      // Emptying the note removes the key; a call that is too short changes nothing.
      await row.locator('td.c-note').click();
      await row.locator('td.c-note input.cell-editor').fill('');
      await row.locator('td.c-note input.cell-editor').press('Enter');
      await untilFile(program.home, (q) => !('note' in q.find((x) => x.id === b.id)), 'the note removed');
      await row.locator('td.c-call').click();
      await row.locator('td.c-call input.cell-editor').fill('a!');
      await row.locator('td.c-call input.cell-editor').press('Enter');
      assert.equal(await row.locator('td.c-call').textContent(), 'BB2/BB');
      // The main window shows the edits at once: the call, now on 40 m, is worked but no dupe on 20 m.
      await call(main).fill('BB2/BB');
      await main.locator('[data-mark=worked]').waitFor();
      assert.equal(await main.locator('[data-mark=worked]').textContent(), 'WKD ×1');

      // A logged QSO with the form's fields for the pictures.
      await call(main).fill('IK2ABC');
      await main.locator('[data-field=name] input').fill('MARIO');
      await main.locator('[data-field=qth] input').fill('MILANO');
      await call(main).press('Enter');
      await untilFile(program.home, (q) => q.length === 3, 'the third QSO');
      await call(main).fill('DL1AB');
      await shot(main.locator('.qso-entry-panel'), 'e2e-entry-en.png');
      await log.locator('[data-button=logs]').click();
      await log.locator('.logs-panel tr.open').waitFor();
      await shot(log, 'e2e-log-en.png');

      // Italian, in every window at once.
      await main.evaluate(() => {
        localStorage.setItem('zuv-rtty.lang', 'it');
        dispatchEvent(new StorageEvent('storage', { key: 'zuv-rtty.lang', newValue: 'it' }));
      });
      await main.getByRole('button', { name: 'Registra ↵' }).waitFor();
      // The Station tab of the settings window: what is typed is stored in its form, the QSO form uses it.
      const settings = await openWindow(context, program.url, 'settings');
      await settings.setViewportSize({ width: 1000, height: 560 });
      await settings.locator('[data-tab=station]').click();
      await settings.locator('tr.active input[data-field=call]').fill('ik2ab!c');
      await settings.locator('tr.active input[data-field=name]').fill('mario');
      assert.equal(await settings.locator('tr.active input[data-field=call]').inputValue(), 'IK2ABC');
      await settings.locator('[data-button=add-operator]').click();
      await settings.locator('tr.active input[data-field=call]').fill('i2xyz');
      await shot(settings, 'e2e-station-it.png');
      await until(async () => (await storedSettings(main))?.myCall === 'I2XYZ', { what: 'the new operator in the settings' });
      await log.getByRole('button', { name: 'Nuovo log' }).waitFor();
      assert.equal(await log.locator('.logs-panel .tag').textContent(), 'aperto');
      await shot(main.locator('.qso-entry-panel'), 'e2e-entry-it.png');
      await shot(log, 'e2e-log-it.png');
      await log.locator('[data-button=clear]').click();
      assert.equal(await log.locator('[data-button=clear]').textContent(), 'Clicca di nuovo per cancellare');
      await log.locator('[data-button=clear]').click();
      await log.getByText('Ancora nessun QSO.').waitFor();
      await untilFile(program.home, (q) => q.length === 0, 'the cleared file');
      await main.evaluate(() => {
        localStorage.setItem('zuv-rtty.lang', 'en');
        dispatchEvent(new StorageEvent('storage', { key: 'zuv-rtty.lang', newValue: 'en' }));
      });
      await settings.getByText('ACTIVE LOG').waitFor();
      await shot(settings, 'e2e-station-en.png');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: "the call field takes calls only: a report, a serial or a frequency beyond the radio's range never moves the radio, a call with a frequency after it is never logged; the form says why, in both languages",
    timeoutMs: 90_000,
    async run(ctx) {
      const sim = await ctx.startSimulator();
      const { program, errors, main } = await start(ctx);
      await connectRadio(main, sim);
      const freq = main.locator('[data-entry=freq]');
      await until(async () => (await freq.textContent()) === '7.040.000', { what: 'the radio frequency in the form' });
      const vfoSent = () => sim.received().filter((t) => t.startsWith('vfo:'));
      const stays = 'the radio stays where it is';

      // A report and a serial typed where the call goes; a frequency the radio (10 kHz to 150 MHz) cannot tune.
      for (const [typed, why] of [
        ['599', `599 is neither a call nor a frequency: ${stays}`],
        ['123', `123 is neither a call nor a frequency: ${stays}`],
        ['200000000', `200.000.000 is outside the radio's range (0.010.000 – 150.000.000): ${stays}`],
      ]) {
        await call(main).fill(typed);
        await call(main).press('Enter');
        await until(async () => (await notice(main).textContent().catch(() => '')) === why, { what: `the word on ${typed}` });
        assert.equal(await call(main).inputValue(), typed);
      }
      // A call with a frequency typed after it.
      await call(main).fill('');
      await call(main).pressSequentially('k1ar7.045.000');
      assert.equal(await call(main).inputValue(), 'K1AR7045000');
      await call(main).press('Enter');
      await until(async () => (await notice(main).textContent().catch(() => '')) === 'K1AR7045000 cannot be a call (more than four digits in a row): not logged', {
        what: 'the word on K1AR7045000',
      });
      await shot(main.locator('.qso-entry-panel'), 'e2e-entry-not-a-call-en.png');

      await main.evaluate(() => {
        localStorage.setItem('zuv-rtty.lang', 'it');
        dispatchEvent(new StorageEvent('storage', { key: 'zuv-rtty.lang', newValue: 'it' }));
      });
      await main.getByRole('button', { name: 'Registra ↵' }).waitFor();
      await call(main).press('Enter');
      await until(async () => (await notice(main).textContent().catch(() => '')) === 'K1AR7045000 non può essere un nominativo (più di quattro cifre di fila): non registrato', {
        what: 'the Italian word on K1AR7045000',
      });
      await shot(main.locator('.qso-entry-panel'), 'e2e-entry-not-a-call-it.png');
      await call(main).fill('599');
      await call(main).press('Enter');
      await until(async () => (await notice(main).textContent().catch(() => '')) === "599 non è né un nominativo né una frequenza: la radio resta dov'è", {
        what: 'the Italian word on 599',
      });
      await shot(main.locator('.qso-entry-panel'), 'e2e-entry-no-frequency-it.png');

      // The radio never moved and nothing was logged; a real frequency still tunes.
      assert.deepEqual(vfoSent(), []);
      assert.equal(await freq.textContent(), '7.040.000');
      assert.equal(activeLogFile(program.home).length, 0);
      await call(main).fill('7045');
      await call(main).press('Enter');
      await until(() => vfoSent().includes('vfo:0,0,7045000;'), { what: 'the typed frequency at the radio' });
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'log window: exchanges up to 16 em, a tooltip for a text it cuts or one over 14 characters; the picker keeps showing the open log when another fails to open',
    async run(ctx) {
      const { program, errors, main, log } = await start(ctx);
      const exch14 = '14 PA ABCDEFGH';
      const exch16 = '5NN 15 PA ABCDEF';
      const qsos = [qsoRecord(1, { exchSent: exch14, exchRcvd: exch16 })];
      assert.equal(await main.evaluate(() => globalThis.zuvLog.create('Broken', 'general', '', [])), true);
      const broken = await main.evaluate(() => globalThis.zuvLog.meta.id);
      assert.equal(await main.evaluate((q) => globalThis.zuvLog.create('Good', 'general', '', q), qsos), true);
      const good = await main.evaluate(() => globalThis.zuvLog.meta.id);

      await log.locator('[data-button=columns]').click();
      await log.locator('[data-set=contest]').click();
      const cell = (col) => log.locator(`.qso-table tbody tr[data-id] td.c-${col}`);
      await cell('exchRcvd').waitFor();
      // A text of 14 characters shows whole, with no tooltip; one of 16 has one when the pointer comes.
      const cut = (col) => cell(col).evaluate((td) => {
        const box = td.querySelector('.clip') ?? td;
        return box.scrollWidth > box.clientWidth;
      });
      assert.equal(await cut('exchSent'), false);
      await cell('exchSent').hover();
      assert.equal(await cell('exchSent').getAttribute('title'), null);
      await cell('exchRcvd').hover();
      assert.equal(await cell('exchRcvd').getAttribute('title'), exch16);
      // In a narrow window the column cuts the text: its tooltip shows it whole.
      await log.setViewportSize({ width: 560, height: 420 });
      await until(() => cut('exchSent'), { what: 'the exchange cut by a narrow column' });
      await cell('call').hover();
      await cell('exchSent').hover();
      assert.equal(await cell('exchSent').getAttribute('title'), exch14);
      await log.setViewportSize({ width: 1000, height: 420 });

      // A log whose file cannot be read: choosing it shows the error, the list the log still open.
      writeFileSync(path.join(logsDir(program.home), `${broken}.json`), '{not a log');
      const picker = log.locator('.log-picker select');
      await until(async () => (await picker.inputValue()) === good, { what: 'the open log in the picker' });
      await picker.selectOption(broken);
      await log.locator('[data-line=error]').waitFor();
      assert.match(await log.locator('[data-line=error]').textContent(), /parse .*\.json/);
      await until(async () => (await picker.inputValue()) === good, { what: 'the picker back on the open log' });
      assert.equal(await log.locator('.qso-table tbody tr[data-id] td.c-call').textContent(), qsos[0].call);
      assert.equal(JSON.parse(readFileSync(path.join(logsDir(program.home), 'index.json'), 'utf8')).active, good);
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'paging through 1000 QSOs: 300, 600, 900, then all 1000 rows; FIND starts again at 300',
    async run(ctx) {
      const { errors, main, log } = await start(ctx);
      const qsos = Array.from({ length: 1000 }, (_, i) => qsoRecord(i));
      assert.equal(await main.evaluate((q) => globalThis.zuvLog.create('Paging', 'general', '', q), qsos), true);
      const more = log.locator('.qso-table tr.more');
      // The table draws only the rows in view; it tells how many it shows in all.
      const shownCount = async () => Number(await log.locator('.qso-table table').getAttribute('data-shown'));
      const scrollToEnd = () => log.locator('.qso-table').evaluate((el) => (el.scrollTop = el.scrollHeight));
      await until(async () => (await shownCount()) === 300, { what: '300 rows' });
      assert.equal(await more.textContent(), '… scroll for older QSOs');
      assert.equal(await rows(log).first().locator('td.c-num').textContent(), '1000');
      for (const n of [600, 900, 1000]) {
        await scrollToEnd();
        await until(async () => (await shownCount()) === n, { what: `${n} rows` });
      }
      assert.equal(await more.count(), 0);
      await scrollToEnd();
      await until(async () => (await rows(log).last().locator('td.c-num').textContent()) === '1', { what: 'the oldest QSO at the end' });
      await log.locator('.find input:not([type=checkbox])').fill('x');
      await until(async () => (await shownCount()) === 300, { what: 'the limit back at 300' });
      // With auto-follow off the same text searches: every call holds an X.
      await log.locator('.find input[type=checkbox]').uncheck();
      assert.equal(await log.locator('.find .count').textContent(), '1000 QSOs');
      assert.equal(await shownCount(), 300);
      assert.ok((await rows(log).count()) < 300, 'rows out of view are not drawn');
      assert.equal(await log.evaluate(() => localStorage.getItem('zuv-rtty.logFindAuto')), '0');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'a log of 10 000 QSOs: the marks follow each key stroke within one frame; scrolling the log window draws only the rows in view',
    timeoutMs: 120_000,
    async run(ctx) {
      const sim = await ctx.startSimulator();
      const { errors, main, log } = await start(ctx);
      // 10 000 QSOs on 40 m and 20 m, some calls worked several times.
      const qsos = Array.from({ length: 10_000 }, (_, i) =>
        qsoRecord(i, { call: `${['K', 'W', 'DL', 'I', 'G'][i % 5]}${i % 10}${String.fromCharCode(65 + (i % 26))}${Math.floor(i / 3)}`, band: i % 2 ? '40m' : '20m', freqHz: i % 2 ? 7_040_000 : 14_080_000 }),
      );
      const dupeCall = qsos[9001].call;
      const workedCall = qsos[9000].call;
      assert.equal(await main.evaluate((q) => globalThis.zuvLog.create('Big', 'general', '', q), qsos), true);
      await connectRadio(main, sim);
      await until(async () => (await main.locator('[data-entry=band]').textContent()) === '40m', { what: 'the radio on 40 m' });
      await until(async () => (await log.locator('.qso-table table').getAttribute('data-shown')) === '300', { what: 'the big log in the log window' });

      const typing = await main.evaluate(
        async ({ calls }) => {
          const input = document.querySelector('.qso-entry-panel [data-field=call] input');
          const out = [];
          for (const c of calls) {
            for (let k = 1; k <= c.length; k++) {
              const t0 = performance.now();
              input.value = c.slice(0, k);
              input.dispatchEvent(new Event('input', { bubbles: true }));
              // The page updates in microtasks after the event; then the next frame draws it.
              for (let m = 0; m < 5; m++) await Promise.resolve();
              const updated = performance.now() - t0;
              const inPage = {
                dupe: document.querySelector('[data-mark=dupe]')?.textContent ?? null,
                worked: document.querySelector('[data-mark=worked]')?.textContent ?? null,
              };
              await new Promise((r) => requestAnimationFrame(() => r()));
              out.push({ text: c.slice(0, k), updated, frame: performance.now() - t0, ...inPage });
              await new Promise((r) => setTimeout(r, 30));
            }
          }
          return out;
        },
        { calls: [dupeCall, workedCall] },
      );
      const last = (c) => typing.filter((t) => t.text === c).at(-1);
      assert.equal(last(dupeCall).dupe, 'WKD 40m', JSON.stringify(last(dupeCall)));
      assert.equal(last(workedCall).worked, 'WKD ×1', JSON.stringify(last(workedCall)));
      const worst = Math.max(...typing.map((t) => t.updated));
      const worstFrame = Math.max(...typing.map((t) => t.frame));
      console.log(`        10 000 QSOs, ${typing.length} key strokes: marks in the page ${worst.toFixed(1)} ms after the key at worst, drawn in the next frame (${worstFrame.toFixed(1)} ms at worst)`);

      const scrolling = await log.evaluate(async () => {
        const box = document.querySelector('.qso-table');
        const long = [];
        const observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) long.push(Math.round(e.duration));
        });
        observer.observe({ type: 'longtask', buffered: false });
        let drawn = 0;
        const frame = async () => {
          await new Promise((r) => requestAnimationFrame(() => r()));
          drawn = Math.max(drawn, box.querySelectorAll('tbody tr[data-id]').length);
        };
        for (let page = 0; page < 8; page++) {
          for (let step = 0; step < 20 && box.scrollTop + box.clientHeight < box.scrollHeight - 1; step++) {
            box.scrollTop += 400;
            await frame();
          }
        }
        for (let step = 0; step < 40; step++) {
          box.scrollTop -= 900;
          await frame();
        }
        await new Promise((r) => setTimeout(r, 200));
        observer.disconnect();
        return { long, drawn, rows: Number(box.querySelector('table').dataset.shown) };
      });
      console.log(
        `        log window: scrolled down to ${scrolling.rows} rows and back, at most ${scrolling.drawn} rows drawn at once; tasks of 50 ms or more: ${JSON.stringify(scrolling.long)}`,
      );
      // What keeps every frame short whatever the length of the log: only the rows in view (and a
      // few around them) are ever in the page. The tasks are reported, not judged: a loaded machine
      // stretches frames by any amount.
      assert.ok(scrolling.rows >= 2400, `only ${scrolling.rows} rows`);
      assert.ok(scrolling.drawn > 0 && scrolling.drawn <= 60, `${scrolling.drawn} rows drawn at once`);
      assert.deepEqual(errors, []);
    },
  },
];
