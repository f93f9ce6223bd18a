// The main window on a laptop screen: at the browser's 1366×728, at the native window's default
// inner size on a 1366×768 screen (1014×504, the log window below it), at 1014×560, at its minimum
// size (880×440) and on a 1920×1080 screen, in both languages and zoomed, the top bar, the
// waterfall, the receive panes, the QSO entry and the F-keys are all on screen at once without scrolling; the waterfall and the receive panes give up
// height for it, and get their stored heights back in a tall window. Screenshots of the main
// window at 1366×728 and 1920×1080 in both languages go to $ZUV_BUILD_DIR/screenshots.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openWindow, setLanguage, until } from './helpers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.resolve(here, '../../build'), 'screenshots');

/** Where the parts of the main window are, in the page's own pixels, and whether anything scrolls. */
function mainLayout(page) {
  return page.evaluate(() => {
    const box = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { top: Math.round(r.top), bottom: Math.round(r.bottom), height: Math.round(r.height) };
    };
    const column = document.querySelector('.main-frame .column');
    // The window's bottom in the same pixels as the boxes, whatever the page zoom.
    const probe = document.createElement('div');
    probe.style.cssText = 'position:fixed;left:0;bottom:0;width:1px;height:1px;pointer-events:none';
    document.body.append(probe);
    const windowBottom = probe.getBoundingClientRect().bottom;
    probe.remove();
    const keys = [...document.querySelectorAll('.fkey-panel .grid:not(.second) .key')].map((k) => Math.round(k.getBoundingClientRect().top));
    return {
      windowBottom,
      pageScrolls: document.scrollingElement.scrollHeight > document.scrollingElement.clientHeight + 1,
      columnScrolls: column.scrollHeight > column.clientHeight + 1,
      column: `${column.scrollHeight}/${column.clientHeight} at scale ${column.style.getPropertyValue('--fit-scale') || 1}`,
      scale: Number(column.style.getPropertyValue('--fit-scale') || 1),
      parts: {
        topBar: box(document.querySelector('.top-bar')),
        spectrum: box(document.querySelector('canvas[data-spectrum]')),
        waterfall: box(document.querySelector('canvas[data-waterfall]')),
        scope: box(document.querySelector('canvas[data-scope]')),
        standardPane: box(document.querySelector('[data-pane=std] .text')),
        dxPane: box(document.querySelector('[data-pane=dx] .text')),
        entry: box(document.querySelector('.qso-entry-panel')),
        callField: box(document.querySelector('[data-field=call] input')),
        fkeys: box(document.querySelector('.fkey-panel')),
      },
      keyRows: new Set(keys).size,
      keys: keys.length,
    };
  });
}

/** The layout once it has stopped changing (the fit settles over a few frames after a resize). */
async function settledLayout(page) {
  let last = '';
  let same = 0;
  for (let i = 0; i < 60 && same < 3; i++) {
    await page.waitForTimeout(100);
    const now = JSON.stringify(await mainLayout(page));
    same = now === last ? same + 1 : 0;
    last = now;
  }
  return JSON.parse(last);
}

/**
 * Everything on screen (zoom scales the page's pixels against the window's); the canvases and the
 * panes at least at their least heights, in the column's own pixels (a short window draws it smaller).
 */
function assertAllShown(layout, what, { minCanvas = 30, minPane = 40 } = {}) {
  const bottom = layout.windowBottom + 1;
  assert.equal(layout.pageScrolls, false, `${what}: the page scrolls`);
  assert.equal(layout.columnScrolls, false, `${what}: the main column scrolls (${layout.column})`);
  for (const [name, b] of Object.entries(layout.parts)) {
    assert.ok(b, `${what}: ${name} is missing`);
    assert.ok(b.top >= 0 && b.bottom <= bottom, `${what}: ${name} (${b.top}–${b.bottom}) is not inside the window (${Math.round(bottom)})`);
  }
  const least = (px) => Math.floor(px * layout.scale);
  for (const name of ['spectrum', 'waterfall']) assert.ok(layout.parts[name].height >= least(minCanvas), `${what}: ${name} only ${layout.parts[name].height} px`);
  for (const name of ['standardPane', 'dxPane']) assert.ok(layout.parts[name].height >= least(minPane), `${what}: ${name} only ${layout.parts[name].height} px`);
  assert.equal(layout.keys, 14, `${what}: F1–F12, TX ON and TX OFF`);
}

async function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

/**
 * What an operator can reach at the current size: the lines each receive pane shows, the filter
 * buttons whose middle is on screen and not covered (the SIMPLEX, SPLIT UP and SKIMMER columns),
 * and the rows the top bar takes.
 */
function reach(page) {
  return page.evaluate(() => {
    const lines = (pane) => {
      const text = document.querySelector(`[data-pane=${pane}] .text`);
      const t = getComputedStyle(text);
      const inner = text.clientHeight - parseFloat(t.paddingTop) - parseFloat(t.paddingBottom);
      return Math.floor((inner + 0.5) / parseFloat(t.lineHeight));
    };
    const unreachable = [];
    for (const b of document.querySelectorAll('[data-column] button')) {
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!(r.width > 0 && r.height > 0 && (hit === b || b.contains(hit)))) unreachable.push(`${b.closest('[data-column]').dataset.column} ${b.textContent.trim()}`);
    }
    const bar = document.querySelector('.top-bar');
    const tops = [...bar.children].map((c) => Math.round(c.getBoundingClientRect().top + c.getBoundingClientRect().height / 2));
    return { std: lines('std'), dx: lines('dx'), unreachable, barRows: new Set(tops.map((t) => Math.round(t / 12))).size };
  });
}

export const tests = [
  {
    name: 'on a 1366×768 laptop (the main window 1014×504 above the log window) the panes keep five lines, every filter width and the whole top bar in reach, in both languages',
    timeoutMs: 120_000,
    async run({ startProgram, startSimulator, openBrowser }) {
      const sim = await startSimulator();
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'en-GB', viewport: { width: 1014, height: 504 } });
      const main = await openWindow(context, program.url);
      await main.locator('.top-bar input').first().fill(sim.url);
      await main.locator('.top-bar button.connect').click();
      await main.locator('[data-live="true"]').waitFor({ timeout: 10_000 });
      for (const lang of ['en', 'it']) {
        await setLanguage(main, lang);
        for (const [width, height] of [
          [1014, 504],
          [1014, 464],
        ]) {
          await main.setViewportSize({ width, height });
          const layout = await settledLayout(main);
          const what = `${width}×${height} (${lang})`;
          assertAllShown(layout, what);
          const r = await reach(main);
          assert.ok(r.std >= 5 && r.dx >= 5, `${what}: the panes show ${r.std} and ${r.dx} lines`);
          assert.deepEqual(r.unreachable, [], `${what}: filter buttons out of reach`);
          assert.equal(r.barRows, 1, `${what}: the top bar wraps`);
        }
        if (lang === 'it') await shot(main, 'browser-main-1014x504-it');
      }
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'at 1366×728, 1014×560, 880×560, the minimum 880×440 and 1920×1080, in both languages, the main window shows all its parts without scrolling',
    timeoutMs: 150_000,
    async run({ startProgram, startSimulator, openBrowser }) {
      const sim = await startSimulator();
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'en-GB', viewport: { width: 1366, height: 728 } });
      const main = await openWindow(context, program.url);
      await main.locator('.top-bar input').first().fill(sim.url);
      await main.locator('.top-bar button.connect').click();
      await main.locator('[data-live="true"]').waitFor({ timeout: 10_000 });
      for (const lang of ['en', 'it']) {
        await setLanguage(main, lang);
        for (const [width, height, name] of [
          [1366, 728, 'browser-main-1366x728'],
          [1014, 560, null],
          [880, 560, null],
          [880, 440, null],
          [1920, 1080, 'browser-main-1920x1080'],
        ]) {
          await main.setViewportSize({ width, height });
          const layout = await settledLayout(main);
          const what = `${width}×${height} (${lang})`;
          assertAllShown(layout, what);
          // The F-keys stay on one row down to the laptop's default main window.
          if (width >= 1014) assert.equal(layout.keyRows, 1, `${what}: the F-keys wrap`);
          if (name) await shot(main, `${name}-${lang}`);
        }
      }
      // The language switched in a window that keeps its size: the Italian top bar takes a second
      // row at 1000 px, the receive panel's controls a third.
      await setLanguage(main, 'en');
      await main.setViewportSize({ width: 1000, height: 560 });
      await settledLayout(main);
      await setLanguage(main, 'it');
      assertAllShown(await settledLayout(main), '1000×560 switched to Italian');
      // Zoomed in once (Ctrl+"+") on the laptop screen: still everything at once.
      await main.setViewportSize({ width: 1366, height: 728 });
      await main.keyboard.press('Control+Equal');
      assertAllShown(await settledLayout(main), '1366×728 at zoom 1.1');
      await main.keyboard.press('Control+Digit0');
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'the waterfall and the receive panes give up height only while the window is short, and keep their stored heights',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context, errors } = await openBrowser({ viewport: { width: 1366, height: 1400 } });
      const main = await openWindow(context, program.url);
      const heights = () =>
        main.evaluate(() => {
          const rows = [...document.querySelectorAll('.waterfall-panel [data-fit-part]')];
          return {
            waterfall: rows.reduce((s, r) => s + Math.round(r.getBoundingClientRect().height), 0),
            rx: Math.round(document.querySelector('.rx-panel [data-fit-part]').getBoundingClientRect().height),
          };
        });
      // A tall window: the defaults (340 for spectrum and waterfall, 210 for the panes).
      const stored = (h) => h.waterfall === 340 && h.rx === 210;
      await until(async () => stored(await heights()), { what: 'the stored heights in a tall window' });
      await main.setViewportSize({ width: 1366, height: 728 });
      const short = await until(async () => {
        const h = await heights();
        return h.waterfall < 340 && h.rx < 210 && h;
      }, { what: 'both parts giving up height' });
      assert.ok(short.waterfall >= 90 && short.rx >= 80, `above their floors: ${JSON.stringify(short)}`);
      // Nothing was stored: a tall window again has the stored heights.
      assert.deepEqual(await main.evaluate(() => [localStorage.getItem('zuv-rtty.wfTotal'), localStorage.getItem('zuv-rtty.rxBodyHeight')]), [null, null]);
      await main.setViewportSize({ width: 1366, height: 1400 });
      await until(async () => stored(await heights()), { what: 'the stored heights back' });
      assert.deepEqual(errors, []);
    },
  },
];
