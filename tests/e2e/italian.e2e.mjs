// Every window and tab in Italian: the texts on screen, the tooltips, placeholders and labels for
// assistive technology hold no English word of the program's own labels, nor do the messages the
// back end sends (a transmission cut off by a lost radio link) and the statuses a window keeps
// from before a switch of language (a new log started in English). The windows are walked
// in the states an operator meets in the first minutes (radio connected, a QSO logged, its
// deletion armed, the quick edit and the ad-hoc send open, the log's panels, the band map's scale)
// and every settings tab. Texts that are data (decoded text, the log's QSOs, macro labels, file and
// font names) are not the program's labels and are left out.
import assert from 'node:assert/strict';
import { openWindow, setLanguage } from './helpers.mjs';

/**
 * English words of the program's labels that no Italian text uses (matched as whole words, case
 * as written): the words of the texts once found untranslated, and the common words of English
 * sentences.
 */
const ENGLISH_ONLY = [
  // once untranslated: counts, the waterfall's header, the cluster tab, the entry, the dialogs
  'calls', 'callsigns', 'active', 'countries', 'buttons', 'button', 'update', 'view', 'mean',
  'logged', 'again', 'deletes', 'other', 'you', 'have', 'Downloading', 'Windows', 'new',
  'starter', 'my', 'right-click', 'edit', 'window', 'file:',
  // once untranslated: the back end's message and a status left from English
  'connection', 'lost', 'during', 'transmission', 'New',
  // the words every English sentence is made of
  'the', 'and', 'with', 'from', 'your', 'for', 'not', 'only', 'this', 'that', 'of', 'to', 'is',
  'are', 'by', 'or', 'at', 'yet', 'all', 'none',
  // the verbs and nouns of the English buttons
  'Load', 'Save', 'Clear', 'Send', 'Close', 'Update', 'Check', 'Connect', 'Disconnect',
  'Settings', 'Abort', 'Later', 'Language', 'Operator', 'Click', 'click', 'Open', 'open', 'Show',
  'show', 'Keep', 'keep', 'load', 'save', 'clear', 'send', 'close', 'latest', 'lines', 'history',
  'speed', 'colours', 'last', 'sent', 'heard', 'worked', 'already', 'frequency', 'level', 'noise',
  'peak', 'Waiting', 'waiting', 'Empty', 'empty', 'end', 'abort', 'air', 'word', 'char', 'line',
  // the capitals of the English placeholders
  'THE', 'EACH', 'GOES', 'TYPE', 'HIT', 'TRANSMIT',
];
const WORD = new RegExp(`(^|[^\\p{L}\\p{N}'’-])(${ENGLISH_ONLY.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})(?=$|[^\\p{L}\\p{N}'’-])`, 'u');

/** Elements whose text is data, not the program's labels. */
const DATA = [
  '[data-pane] .text', // decoded text
  '[data-traffic] > :not([data-placeholder])', // cluster traffic
  '.qso-table tbody', '.recent-box tbody', // the log's QSOs
  '.key .l', // macro labels (the operator's own, English by default like the macro texts)
  '.presets', // cluster preset buttons and their commands (the operator's own)
  '[data-section=display] optgroup', // installed fonts
].join(',');

/**
 * Every text the page shows or offers: text nodes, tooltips, placeholders, accessible labels,
 * options. Placeholders are labels even in capitals.
 */
function texts(page) {
  return page.evaluate((dataSelector) => {
    const out = [];
    const isData = (el) => !!el.closest(dataSelector);
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      const t = n.textContent.replace(/\s+/g, ' ').trim();
      if (!t || !el || el.closest('script,style') || isData(el)) continue;
      if (el.closest('select') && !el.closest('option')) continue;
      out.push({ t });
    }
    for (const el of document.querySelectorAll('[title],[placeholder],[aria-label]')) {
      if (isData(el)) continue;
      for (const a of ['title', 'placeholder', 'aria-label']) {
        const v = el.getAttribute(a);
        if (v) out.push({ t: v.replace(/\s+/g, ' ').trim(), label: a === 'placeholder' });
      }
    }
    return out;
  }, DATA);
}

/**
 * Macro texts and their expansions (upper case: RTTY traffic), the operator's macro labels in the
 * selects, font and file names, addresses and the back end's own error texts are data.
 */
function isDataText(t) {
  return (
    t === t.toUpperCase() ||
    /^F\d+ — /.test(t) ||
    /^(\/|https?:\/\/|[\w.-]+\.(txt|adi|json|dat|zip)$)/.test(t)
  );
}

/**
 * Terms the Italian texts use as they are: "call history" (the files' own name), cluster commands
 * and addresses; and the back end's error texts, which every window shows unchanged.
 */
const TERMS = [/\bcall history\b/g, /\S+\/\S+/g, /connection refused|cannot resolve \S+|host not found/g];

function englishIn(where, list) {
  const found = [];
  for (const { t, label } of list) {
    if (!label && isDataText(t)) continue;
    const m = TERMS.reduce((text, term) => text.replace(term, ' '), t).match(WORD);
    if (m) found.push(`${where}: «${m[2]}» in "${t.slice(0, 160)}"`);
  }
  return found;
}

export const tests = [
  {
    name: 'every window and settings tab in Italian shows no English label',
    timeoutMs: 150_000,
    async run({ startProgram, startSimulator, openBrowser }) {
      const sim = await startSimulator();
      const program = await startProgram();
      const { context, errors } = await openBrowser({ locale: 'it-IT', viewport: { width: 1366, height: 728 } });
      const found = new Set();
      const look = async (where, page) => {
        for (const f of englishIn(where, await texts(page))) found.add(f);
      };

      const main = await openWindow(context, program.url);
      await look('main', main);
      await main.locator('.top-bar input').first().fill(sim.url);
      await main.locator('.top-bar button.connect').click();
      await main.locator('.top-bar button', { hasText: 'Disconnetti' }).waitFor();
      await main.locator('[data-live="true"]').waitFor({ timeout: 10_000 });
      await main.waitForTimeout(600);
      await look('main, radio connected', main);

      // A QSO logged (the notice), its deletion armed, then the quick edit and the ad-hoc send.
      const call = main.locator('[data-field=call] input');
      await call.fill('IK2ABC');
      await call.press('Enter');
      await main.locator('[data-mark=notice]').waitFor();
      await main.keyboard.press('Control+d');
      await main.locator('[data-mark=pending-delete]').waitFor();
      await call.fill('IK2ABC');
      await main.waitForTimeout(300);
      await look('main, a QSO logged', main);
      await main.keyboard.press('Escape');
      await main.keyboard.press('Control+n');
      await main.locator('.quick-edit').waitFor();
      await look('main, quick edit', main);
      await main.keyboard.press('Escape');
      await main.keyboard.press('Control+k');
      await main.locator('[data-adhoc]').waitFor();
      await main.waitForTimeout(300);
      await look('main, ad-hoc send on the air', main);
      // The line mode, then the overlay opened again in it, with nothing on the air.
      await main.locator('[data-adhoc] .modes button').nth(2).click();
      await look('main, ad-hoc send in line mode', main);
      await main.keyboard.press('Escape');
      await main.locator('[data-adhoc]').waitFor({ state: 'detached' });
      await main.keyboard.press('Control+k');
      await main.locator('[data-adhoc]').waitFor();
      await look('main, ad-hoc send off the air', main);
      await main.keyboard.press('Escape');

      // F1 on the air, then the radio link drops: the back end's message in the F-key panel.
      await main.locator('.fkey-panel [data-key=F1]').click();
      await main.waitForTimeout(800);
      sim.send('drop');
      await main.locator('.fkey-panel [data-error]').waitFor({ timeout: 15_000 });
      await look('main, the radio lost while transmitting', main);

      const log = await openWindow(context, program.url, 'log');
      await log.waitForTimeout(800);
      await look('log', log);
      await log.locator('[data-button=columns]').click();
      await log.locator('[data-button=logs]').click();
      await log.waitForTimeout(500);
      await look('log, columns and logs', log);
      // A new log started in English; its status stays on screen when the language turns Italian.
      await setLanguage(main, 'en');
      await log.locator('[data-button=new-log]').click();
      await log.keyboard.press('Enter');
      await log.locator('[data-line=status]').waitFor();
      await setLanguage(main, 'it');
      await log.waitForTimeout(500);
      await look('log, a new log started in English', log);

      const cluster = await openWindow(context, program.url, 'cluster');
      await cluster.waitForTimeout(500);
      await look('cluster', cluster);
      await cluster.locator('.presets button').first().click({ button: 'right' });
      await cluster.waitForTimeout(300);
      await look('cluster, button editor', cluster);

      const bandmap = await openWindow(context, program.url, 'bandmap');
      await bandmap.waitForTimeout(800);
      await look('band map', bandmap);
      await bandmap.locator('[data-view=scale]').click();
      await bandmap.waitForTimeout(300);
      await look('band map, scale', bandmap);

      const settings = await openWindow(context, program.url, 'settings');
      for (const tab of ['station', 'radio', 'log', 'cluster', 'contest', 'skimmer', 'macros', 'files', 'display']) {
        await settings.locator(`[data-tab=${tab}]`).click();
        await settings.waitForTimeout(tab === 'contest' || tab === 'files' ? 1500 : 500);
        await look(`settings › ${tab}`, settings);
      }

      assert.deepEqual([...found], []);
      assert.deepEqual(errors, []);
    },
  },
];
