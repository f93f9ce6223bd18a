// Small helpers shared by the browser tests.

import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/**
 * Opens a window's page and waits until its view is mounted. Every page records the messages it
 * sends to the back end (`page.sent`: parsed JSON objects), so a test can see the window operations
 * that change nothing without native windows.
 */
export async function openWindow(context, url, label) {
  let lastOpened = Date.now();
  const opened = () => (lastOpened = Date.now());
  context.on('page', opened);
  const page = await context.newPage();
  recordSent(page);
  await page.goto(label ? `${url}#${label}` : url);
  await page.locator(`[data-window="${label ?? 'main'}"]`).waitFor();
  // The main window opens the log and band-map windows as it starts; headless Chromium may hand
  // the keys and clicks meant for this page to a window that is just opening (a click then never
  // arrives). Wait until the main window has created them and no new window has appeared for a
  // moment, as a person waits for the windows to come up.
  if (!label) {
    await page.locator('[data-window="main"][data-started]').waitFor({ timeout: 20_000 });
    // The new windows' pages reach this context a little after the main window created them.
    lastOpened = Math.max(lastOpened, Date.now() - 300);
    const start = Date.now();
    while (Date.now() - lastOpened < 600 && Date.now() - start < 5000) await page.waitForTimeout(100);
  }
  context.off('page', opened);
  return page;
}

export function recordSent(page) {
  if (page.sent) return page;
  page.sent = [];
  page.on('websocket', (ws) => {
    ws.on('framesent', ({ payload }) => {
      try {
        page.sent.push(JSON.parse(String(payload)));
      } catch {
        // Not one of ours.
      }
    });
  });
  return page;
}

/** Window operations the page asked the shell for, optionally of one action. */
export function windowOps(page, action) {
  return page.sent.filter((m) => m.op === 'window' && (!action || m.action === action));
}

/** Waits until `check()` returns a truthy value; returns it. */
export async function until(check, { timeout = 10_000, what = 'the condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** The pages of the context showing a window label (popups opened by the main window included). */
export function pagesOf(context, label) {
  return context.pages().filter((p) => {
    const u = p.url();
    return label === 'main' ? u.includes('token=') && !u.includes('#') : u.endsWith(`#${label}`);
  });
}

/** The stored settings object of the browser profile, or null. */
export function storedSettings(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('zuv-rtty.settings') ?? 'null'));
}

/**
 * Saves a screenshot of the page under $ZUV_SCREENSHOT_DIR (default: <build>/e2e-screenshots) as
 * `<name>.png`, for people to look at; returns its path.
 */
export async function screenshot(page, name) {
  const { mkdirSync } = await import('node:fs');
  const path = await import('node:path');
  const dir = process.env.ZUV_SCREENSHOT_DIR || path.join(process.env.ZUV_BUILD_DIR || path.resolve('../build'), 'e2e-screenshots');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

/** Switches the interface language of every window with the main window's IT / EN buttons. */
export async function setLanguage(main, lang) {
  await main.locator('.lang button', { hasText: lang.toUpperCase() }).click();
}

/**
 * The machine's load per core (one-minute average). Above 1 the scheduler alone stretches tasks of
 * a page past 50 ms, so measured task lengths then say more about the machine than about the page.
 */
export function loadPerCore() {
  return os.loadavg()[0] / allowedCpus().length;
}

/**
 * The processors this process may run on (`taskset` narrows them): a run confined to two cores of a
 * bigger machine is as loaded as those two cores are.
 */
export function allowedCpus() {
  const line = readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(.+)$/m);
  const cpus = [];
  for (const range of (line?.[1] ?? '').split(',')) {
    const [from, to = from] = range.split('-').map(Number);
    for (let c = from; Number.isInteger(c) && c <= to; c++) cpus.push(c);
  }
  return cpus.length > 0 ? cpus : os.cpus().map((_, i) => i);
}


/** The lengths (ms) of the tasks of 50 ms or more that the page runs within the next `ms`. */
export function longTasks(page, ms) {
  return page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const long = [];
        const observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) long.push(Math.round(e.duration));
        });
        observer.observe({ type: 'longtask', buffered: false });
        setTimeout(() => {
          observer.disconnect();
          resolve(long);
        }, ms);
      }),
    ms,
  );
}

/** The main window and the log window it opens on its own, sized; resolves to both pages. */
export async function openMainAndLog(context, url, logSize = { width: 1000, height: 460 }) {
  const main = await openWindow(context, url);
  await until(() => pagesOf(context, 'log').length === 1, { what: 'the log window' });
  const log = recordSent(pagesOf(context, 'log')[0]);
  await log.setViewportSize(logSize);
  await log.locator('[data-window=log] .log-window').waitFor();
  return { main, log };
}

/** Processor time so far of the processors this process may use (Linux /proc/stat): idle and total ticks. */
function cpuTicks() {
  const allowed = new Set(allowedCpus().map((c) => `cpu${c}`));
  let idle = 0;
  let total = 0;
  for (const line of readFileSync('/proc/stat', 'utf8').split('\n')) {
    const [name, ...fields] = line.trim().split(/\s+/);
    if (!allowed.has(name)) continue;
    const f = fields.map(Number);
    idle += f[3] + (f[4] ?? 0);
    total += f.reduce((a, b) => a + b, 0);
  }
  return { idle, total };
}

/**
 * Watches the machine while a page's task lengths are measured; the returned function tells
 * whether the machine stayed quiet enough for them to speak of the page: a core for every runnable
 * task at both ends (one-minute load average) and, in between, at least a quarter of the cores idle
 * on average. The load average trails a burst of other work by up to a minute; the idle time
 * catches it.
 */
export function watchMachine() {
  const cores = allowedCpus().length;
  const loadBefore = loadPerCore();
  const before = cpuTicks();
  return () => {
    const after = cpuTicks();
    const total = after.total - before.total;
    const idleCores = total > 0 ? ((after.idle - before.idle) / total) * cores : cores;
    const load = Math.max(loadBefore, loadPerCore());
    const quiet = load < 1 && idleCores >= Math.max(1, cores / 4);
    return { quiet, text: `${load.toFixed(1)} runnable tasks per core, ${idleCores.toFixed(1)} of ${cores} cores idle` };
  };
}

/** The folder of the program's logs under its home. */
export function logsDir(home) {
  return path.join(home, '.local/share/zuv-rtty/logs');
}

/** The QSOs of the active log, as the file on disk holds them ([] before its file exists). */
export function activeLogFile(home) {
  const dir = logsDir(home);
  const index = JSON.parse(readFileSync(path.join(dir, 'index.json'), 'utf8'));
  try {
    return JSON.parse(readFileSync(path.join(dir, `${index.active}.json`), 'utf8'));
  } catch (e) {
    if (e.code === 'ENOENT') return [];
    throw e;
  }
}

/** Connects the main window to the radio simulator and waits for the link; a failure tells the state and the radio's first texts. */
export async function connectRadio(main, sim) {
  await main.locator('.top-bar input.url').fill(sim.url);
  await main.locator('.top-bar button.connect').click();
  await main.locator('.top-bar .dot.ok').waitFor({ timeout: 20_000 }).catch(async (e) => {
    throw new Error(`${e.message}\nstate ${await main.locator('.top-bar .dot').getAttribute('data-state')}, radio: ${(sim.lines ?? []).slice(0, 8).join(' | ')}`);
  });
}
