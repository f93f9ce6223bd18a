// The top bar against the real program and the TCI radio simulator: connecting, the radio's state
// in the page, and the main window moving the radio onto a station picked on the band map.
import assert from 'node:assert/strict';
import { openWindow, storedSettings, until } from './helpers.mjs';

const dot = (page) => page.locator('.top-bar .dot');
const connect = (page) => page.locator('.top-bar button.connect');
const address = (page) => page.locator('.top-bar input.url');
const rigFreq = (page) => page.locator('.rx-panel').getAttribute('data-freq');

export const tests = [
  {
    name: 'the top bar connects, shows the radio state, follows the VFO and moves the radio to a picked station',
    async run({ startProgram, openBrowser, startSimulator }) {
      const sim = await startSimulator();
      const program = await startProgram();
      const { context, errors } = await openBrowser();
      const main = await openWindow(context, program.url);

      assert.equal(await dot(main).evaluate((d) => d.classList.contains('off')), true);
      assert.equal(await dot(main).getAttribute('title'), 'TCI not connected');
      assert.equal(await address(main).inputValue(), 'ws://127.0.0.1:50001');
      await address(main).fill(sim.url);
      await connect(main).click();
      await main.locator('.top-bar .dot.ok').waitFor({ timeout: 10_000 }).catch(async (e) => {
        throw new Error(`${e.message}\nstate ${await dot(main).getAttribute('data-state')}, address ${await address(main).inputValue()}, radio: ${sim.lines.slice(0, 5).join(' | ')}`);
      });
      assert.equal(await dot(main).getAttribute('title'), 'TCI connected, radio ready');
      assert.equal(await connect(main).textContent(), 'Disconnect');
      assert.equal(await address(main).isDisabled(), true);

      // The radio's report reaches the rig view; a VFO change at the radio follows.
      await until(async () => (await rigFreq(main)) === '7040000', { what: 'the radio frequency' });
      sim.send('send vfo:0,0,14080000;');
      await until(async () => (await rigFreq(main)) === '14080000', { what: 'the new VFO' });

      // The address that connected is remembered in the settings.
      assert.equal((await storedSettings(main)).tciUrl, sim.url);

      // A station picked on the band map: in DIGL with the radio's DIGL offset of 2210 Hz, the dial
      // that puts 14 080 000 Hz on the 2125 Hz mark is 14 079 915 Hz (centred).
      await main.evaluate(() => globalThis.zuvBridge.emit('zuv:bandmap-pick', { call: 'ik2abc', rfHz: 14080000, qsy: false }));
      await until(() => sim.received().includes('vfo:0,0,14079915;'), { what: 'the tuning at the radio' }).catch((e) => {
        throw new Error(`${e.message}; the radio got: ${sim.received().join(' ')}`);
      });
      const sent = sim.received();
      assert.ok(sent.indexOf('dds:0,14079915;') >= 0 && sent.indexOf('dds:0,14079915;') < sent.indexOf('vfo:0,0,14079915;'), sent.join(' '));
      await until(async () => (await rigFreq(main)) === '14079915', { what: 'the tuned frequency in the page' });

      await connect(main).click();
      await main.locator('.top-bar .dot.off').waitFor({ timeout: 10_000 });
      assert.equal(await connect(main).textContent(), 'Connect');
      assert.equal(await address(main).isDisabled(), false);
      assert.deepEqual(errors, []);
    },
  },
  {
    name: 'a page opened while connected shows the state at once; a refused address ends in the error state',
    async run({ startProgram, openBrowser, startSimulator }) {
      const sim = await startSimulator();
      const program = await startProgram();
      const { context } = await openBrowser();
      const first = await openWindow(context, program.url);
      await address(first).fill(sim.url);
      await connect(first).click();
      await first.locator('.top-bar .dot.ok').waitFor({ timeout: 10_000 });
      // A second main page learns the state and the rig from tci_status.
      const second = await openWindow(context, program.url);
      await second.locator('.top-bar .dot.ok').waitFor({ timeout: 5_000 });
      await until(async () => (await rigFreq(second)) === '7040000', { what: 'the rig view' });
      await connect(second).click();
      await first.locator('.top-bar .dot.off').waitFor({ timeout: 10_000 });

      // An empty address goes to the back end as it is; the result comes only through "tci:state".
      await address(first).fill('');
      await connect(first).click();
      await first.locator('.top-bar .dot.err').waitFor({ timeout: 10_000 });
      assert.equal(await dot(first).getAttribute('title'), 'TCI error');
      assert.equal(await first.locator('.banner').count(), 0);
    },
  },
];
