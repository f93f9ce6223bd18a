// Windows without native windows: the browser opens them, the page still asks the shell for the
// placements the native windows would get. First-start placement, window buttons, what a restart
// remembers, and the zoom of the main window.
import assert from 'node:assert/strict';
import { openWindow, pagesOf, recordSent, until, windowOps } from './helpers.mjs';

const creates = (page, label) => windowOps(page, 'create').filter((m) => m.label === label);

export const tests = [
  {
    name: 'first start on a 1366×728 screen: main window, band map and log window on their default placements',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ screen: { width: 1366, height: 728 } });
      const main = await openWindow(context, program.url);
      await until(() => creates(main, 'log').length === 1, { what: 'the log window to be created' });
      const frame = await main.evaluate(() => ({ d: outerWidth - innerWidth, u: outerHeight - innerHeight, w: screen.availWidth, h: screen.availHeight }));
      assert.deepEqual([frame.w, frame.h], [1366, 728]);
      assert.deepEqual(
        windowOps(main, 'setSize').find((m) => m.label === 'main'),
        // Two thirds of the screen are too little: the main window ends where the log window begins.
        { op: 'window', action: 'setSize', label: 'main', width: 1016 - Math.max(0, frame.d), height: Math.max(489 - Math.max(0, frame.u), 440), id: windowOps(main, 'setSize')[0].id },
      );
      assert.ok(windowOps(main, 'setPosition').some((m) => m.label === 'main' && m.x === 0 && m.y === 0));
      const [bandmap] = creates(main, 'bandmap');
      assert.deepEqual(
        { x: bandmap.x, y: bandmap.y, width: bandmap.width, height: bandmap.height, minWidth: bandmap.minWidth, minHeight: bandmap.minHeight, title: bandmap.title, focus: bandmap.focus },
        { x: 1016, y: 0, width: 334, height: 689, minWidth: 220, minHeight: 260, title: 'ZUV-RTTY Bandmap', focus: false },
      );
      const [log] = creates(main, 'log');
      assert.deepEqual(
        { x: log.x, y: log.y, width: log.width, height: log.height, minWidth: log.minWidth, minHeight: log.minHeight, title: log.title, alwaysOnTop: log.alwaysOnTop, focus: log.focus },
        // Its own minimum height at the screen's bottom, below the main window (opened without the focus).
        { x: 0, y: 489, width: 1000, height: 200, minWidth: 560, minHeight: 200, title: 'ZUV-RTTY Log', alwaysOnTop: false, focus: false },
      );
      assert.equal(creates(main, 'cluster').length + creates(main, 'settings').length, 0);
      // The browser opened the two windows, which show their own views.
      await until(() => pagesOf(context, 'bandmap').length === 1 && pagesOf(context, 'log').length === 1, { what: 'the two windows' });
      await pagesOf(context, 'log')[0].locator('[data-window=log]').waitFor();
      await pagesOf(context, 'bandmap')[0].locator('[data-window=bandmap]').waitFor();
      assert.equal(await main.evaluate(() => localStorage.getItem('zuv-rtty.bandmapOpen')), '1');
      assert.equal(await main.evaluate(() => localStorage.getItem('zuv-rtty.logOpen')), '1');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'a screen smaller than 1280×720 places nothing: fixed sizes without positions',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context } = await openBrowser({ screen: { width: 1280, height: 700 } });
      const main = await openWindow(context, program.url);
      await until(() => creates(main, 'log').length === 1, { what: 'the log window' });
      assert.equal(windowOps(main, 'setSize').length + windowOps(main, 'setPosition').length, 0);
      const [log] = creates(main, 'log');
      const [bandmap] = creates(main, 'bandmap');
      assert.deepEqual([log.width, log.height, 'x' in log, 'y' in log], [1100, 360, false, false]);
      assert.deepEqual([bandmap.width, bandmap.height, 'x' in bandmap], [300, 720, false]);
    },
  },
  {
    name: 'window buttons open and close their windows; open flags and stored places survive a restart',
    async run({ startProgram, openBrowser, freePort }) {
      const port = await freePort();
      let program = await startProgram({ port });
      const { context, errors } = await openBrowser({ screen: { width: 1920, height: 1080 } });
      let main = await openWindow(context, program.url);
      await until(() => pagesOf(context, 'log').length === 1, { what: 'the log window' });
      const button = (name) => main.locator('.top-bar .windows button', { hasText: name });

      await until(async () => (await button('Log').getAttribute('class')).includes('on'), { what: 'the Log button to show its window' });
      await button('Log').click();
      await until(() => pagesOf(context, 'log').length === 0, { what: 'the log window to close' });
      assert.equal(await main.evaluate(() => localStorage.getItem('zuv-rtty.logOpen')), '0');
      await button('Cluster').click();
      await until(() => pagesOf(context, 'cluster').length === 1, { what: 'the cluster window' });
      const cluster = recordSent(pagesOf(context, 'cluster')[0]);
      await cluster.locator('[data-window=cluster]').waitFor();
      await until(async () => (await button('Cluster').getAttribute('class')).includes('on'), { what: 'the Cluster button' });
      // A place remembered for the settings window, as its own page records it.
      await main.evaluate(() => localStorage.setItem('zuv-rtty.settingsGeom', JSON.stringify({ x: 50, y: 60, width: 900, height: 700, onTop: true })));
      await button('Settings').click();
      await until(() => creates(main, 'settings').length === 1, { what: 'the settings window' });
      assert.deepEqual(
        (({ x, y, width, height, alwaysOnTop, title }) => ({ x, y, width, height, alwaysOnTop, title }))(creates(main, 'settings')[0]),
        { x: 50, y: 60, width: 900, height: 700, alwaysOnTop: true, title: 'ZUV-RTTY Settings' },
      );
      // Closed again once it is up: a click while it is still opening may never reach the main window.
      await until(() => pagesOf(context, 'settings').length === 1, { what: 'the settings page' });
      await pagesOf(context, 'settings')[0].locator('[data-window=settings][data-started]').waitFor();
      await button('Settings').click();
      await until(() => pagesOf(context, 'settings').length === 0, { what: 'the settings window to close' });
      // A remembered size of 90 by 400 counts as none: the default placement is used.
      await main.evaluate(() => localStorage.setItem('zuv-rtty.clusterGeom', JSON.stringify({ x: 5, y: 5, width: 90, height: 400 })));

      // Restart: the same origin, a new program.
      await program.stop();
      for (const p of context.pages()) if (p.url().includes('token=')) await p.close();
      program = await startProgram({ port, home: program.home });
      main = await openWindow(context, program.url);
      await until(() => creates(main, 'cluster').length === 1 && creates(main, 'bandmap').length === 1, { what: 'the windows of the last run' });
      const [again] = creates(main, 'cluster');
      assert.deepEqual([again.x, again.y, again.width, again.height], [570, 80, 780, 540]);
      assert.equal(creates(main, 'log').length, 0);
      assert.equal(creates(main, 'settings').length, 0);
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'zoom keys and wheel of the main window, kept across a reload',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context } = await openBrowser();
      const main = await openWindow(context, program.url);
      const zoom = () => main.evaluate(() => [document.documentElement.style.zoom, document.documentElement.style.getPropertyValue('--zoom'), localStorage.getItem('zuv-rtty.zoom')]);
      await main.locator('.top-bar').click();
      await main.keyboard.press('Control+=');
      assert.deepEqual(await zoom(), ['1.1', '1.1', '1.1']);
      for (let i = 0; i < 12; i++) await main.keyboard.press('Control+Shift+Equal');
      assert.deepEqual(await zoom(), ['2', '2', '2']);
      await main.keyboard.press('Control+-');
      assert.deepEqual((await zoom())[2], '1.9');
      await main.keyboard.press('Control+0');
      assert.deepEqual((await zoom())[2], '1');
      await main.mouse.move(300, 300);
      await main.keyboard.down('Control');
      await main.mouse.wheel(0, -100);
      await main.keyboard.up('Control');
      await until(async () => (await zoom())[2] === '1.05', { what: 'the wheel zoom' });
      await main.reload();
      await main.locator('[data-window=main]').waitFor();
      assert.deepEqual(await zoom(), ['1.05', '1.05', '1.05']);
      // A stored zoom outside 0.5..2 is ignored.
      await main.evaluate(() => localStorage.setItem('zuv-rtty.zoom', '3'));
      await main.reload();
      await main.locator('[data-window=main]').waitFor();
      assert.equal((await zoom())[0], '1');
      // Other windows are never zoomed.
      const settings = await openWindow(context, program.url, 'settings');
      await settings.keyboard.press('Control+=');
      assert.equal(await settings.evaluate(() => document.documentElement.style.zoom), '');
    },
  },
];
