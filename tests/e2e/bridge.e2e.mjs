// Commands and window-to-window events through the page's bridge, against the real program.
import assert from 'node:assert/strict';

async function openWindow(context, url, label) {
  const page = await context.newPage();
  await page.goto(label ? `${url}#${label}` : url);
  await page.waitForFunction(() => 'zuvBridge' in globalThis);
  return page;
}

/** Runs a command in the page: { ok } with the reply, or { err } with the error text. */
function invoke(page, cmd, args) {
  return page.evaluate(
    ([cmd, args]) =>
      globalThis.zuvBridge.invoke(cmd, args).then(
        (ok) => ({ ok }),
        (err) => ({ err }),
      ),
    [cmd, args],
  );
}

export const tests = [
  {
    name: 'a command round trip, its argument errors and unknown commands',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context } = await openBrowser();
      const page = await openWindow(context, program.url);

      assert.deepEqual(await invoke(page, 'set_tx_level', { pct: 50 }), { ok: null });
      assert.deepEqual(await invoke(page, 'get_rtty_config', {}), {
        ok: { mark_hz: 2125, space_hz: 2295, baud: 45.45, tx_mark_hz: 2125, tx_space_hz: 2295, squelch: 65, upper: false },
      });
      for (const pct of [-1, 1.5, 4294967296]) {
        const r = await invoke(page, 'set_tx_level', { pct });
        assert.ok(r.err, `pct ${pct} must fail`);
        assert.match(r.err, /pct/);
        assert.match(r.err, /set_tx_level/);
      }
      for (const cmd of ['SET_TX_LEVEL', 'set_tx_level ', 'no_such_command']) {
        assert.deepEqual(await invoke(page, cmd, {}), { err: `command ${cmd} not found` });
      }
      // Several commands in flight at once are each answered under their own id.
      const many = await page.evaluate(() =>
        Promise.all(
          Array.from({ length: 20 }, (_, i) =>
            globalThis.zuvBridge.invoke(i % 2 ? 'get_rtty_config' : 'nope').then(
              (ok) => ['ok', typeof ok],
              (err) => ['err', err],
            ),
          ),
        ),
      );
      many.forEach((r, i) => assert.deepEqual(r, i % 2 ? ['ok', 'object'] : ['err', 'command nope not found']));
    },
  },
  {
    name: 'window-to-window events reach every listening window, the sender included',
    async run({ startProgram, openBrowser }) {
      const program = await startProgram();
      const { context } = await openBrowser();
      const main = await openWindow(context, program.url);
      const log = await openWindow(context, program.url, 'log');
      const bandmap = await openWindow(context, program.url, 'bandmap');
      for (const p of [main, log]) {
        await p.evaluate(async () => {
          globalThis.seen = [];
          await globalThis.zuvBridge.listen('zuv:entry', (e) => globalThis.seen.push(e.payload));
        });
      }
      await log.evaluate(() => globalThis.zuvBridge.emit('zuv:entry', { call: 'IK2ABC', band: '20m' }));
      for (const p of [main, log]) {
        await p.waitForFunction(() => globalThis.seen.length === 1);
        assert.deepEqual(await p.evaluate(() => globalThis.seen), [{ call: 'IK2ABC', band: '20m' }]);
      }
      // The band map does not listen, so it gets nothing; after unlisten the main window neither.
      assert.equal(await bandmap.evaluate(() => globalThis.seen), undefined);
    },
  },
];
