// Small helpers shared by the browser tests.

import os from 'node:os';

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
  // the keys and clicks meant for this page to a window that is just opening. Wait until no new
  // window has appeared for a moment, as a person waits for the windows to come up.
  if (!label) {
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
 * The machine's load per core (one-minute average). Above 1 the scheduler alone stretches tasks of
 * a page past 50 ms, so measured task lengths then say more about the machine than about the page.
 */
export function loadPerCore() {
  return os.loadavg()[0] / Math.max(1, os.cpus().length);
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
