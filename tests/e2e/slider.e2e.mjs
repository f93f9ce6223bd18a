// The page's own vertical sliders on Linux: drawn from "--pos", dragged, stepped by keys and wheel.
import assert from 'node:assert/strict';

// A vertical slider 214 px tall: 200 px of travel between the knob's centre positions.
async function pageWithSlider({ startProgram, openBrowser }, attrs) {
  const program = await startProgram();
  const { context } = await openBrowser();
  const page = await context.newPage();
  // The log window's page: it opens no other windows.
  await page.goto(`${program.url}#log`);
  await page.locator('[data-window=log]').waitFor();
  await page.evaluate((attrs) => {
    const input = document.createElement('input');
    input.type = 'range';
    for (const [k, v] of Object.entries(attrs)) input.setAttribute(k, v);
    input.style.cssText = 'position:fixed;left:100px;top:100px;width:24px;height:214px;margin:0;writing-mode:vertical-lr;direction:rtl';
    globalThis.sliderEvents = [];
    for (const type of ['input', 'change']) input.addEventListener(type, () => globalThis.sliderEvents.push(`${type}:${input.value}`));
    document.body.append(input);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    globalThis.sliderEvents.length = 0;
  }, attrs);
  const slider = page.locator('input[type=range]');
  const state = () =>
    page.evaluate(() => {
      const input = document.querySelector('input[type=range]');
      return { value: input.value, pos: input.style.getPropertyValue('--pos'), events: globalThis.sliderEvents.splice(0) };
    });
  return { page, slider, state };
}

const X = 112;
const yAt = (fraction) => 100 + 7 + (1 - fraction) * 200;

export const tests = [
  {
    name: 'dragging sets stepped values, sends input only on change and one change at release',
    async run(ctx) {
      const { page, state } = await pageWithSlider(ctx, { class: 'vslider', min: '0', max: '100', step: '5', value: '50' });
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('linux')), true);
      assert.equal((await state()).pos, '50.00%');

      await page.mouse.move(X, yAt(0.37));
      await page.mouse.down();
      assert.deepEqual(await state(), { value: '35', pos: '65.00%', events: ['input:35'] });
      await page.mouse.move(X, yAt(0.36));
      assert.deepEqual((await state()).events, [], 'the same value again sends nothing');
      await page.mouse.move(X, 20);
      assert.deepEqual(await state(), { value: '100', pos: '0.00%', events: ['input:100'] });
      await page.mouse.move(X, 600);
      assert.deepEqual(await state(), { value: '0', pos: '100.00%', events: ['input:0'] });
      await page.mouse.up();
      assert.deepEqual((await state()).events, ['change:0']);

      // Pressing and releasing on the current value: no input, still one change.
      await page.mouse.move(X, yAt(0));
      await page.mouse.down();
      await page.mouse.up();
      assert.deepEqual((await state()).events, ['change:0']);
    },
  },
  {
    name: 'keys and the wheel step the value; a disabled slider ignores the pointer and the wheel',
    async run(ctx) {
      const { page, slider, state } = await pageWithSlider(ctx, { class: 'sq-v', min: '0', max: '100', step: '0.5', value: '65' });
      await slider.focus();
      await page.keyboard.press('ArrowUp');
      assert.deepEqual(await state(), { value: '65.5', pos: '34.50%', events: ['input:65.5', 'change:65.5'] });
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowDown');
      assert.equal((await state()).value, '64.5');
      await page.mouse.move(X, yAt(0.5));
      await page.mouse.wheel(0, -100);
      await page.waitForFunction(() => globalThis.sliderEvents.length >= 2);
      assert.deepEqual((await state()).events, ['input:65', 'change:65']);
      await page.mouse.wheel(0, 100);
      await page.waitForFunction(() => globalThis.sliderEvents.length >= 2);
      assert.deepEqual((await state()).events, ['input:64.5', 'change:64.5']);

      await page.evaluate(() => (document.querySelector('input[type=range]').disabled = true));
      await page.mouse.move(X, yAt(1));
      await page.mouse.down();
      await page.mouse.up();
      await page.mouse.wheel(0, -100);
      await page.waitForTimeout(100);
      assert.deepEqual(await state(), { value: '64.5', pos: '35.50%', events: [] });
    },
  },
  {
    name: 'a slider whose maximum equals its minimum sits at the bottom; values set by the program repaint',
    async run(ctx) {
      const { page, state } = await pageWithSlider(ctx, { class: 'vslider', min: '10', max: '10', value: '10' });
      assert.equal((await state()).pos, '100.00%');
      await page.evaluate(() => {
        const input = document.querySelector('input[type=range]');
        input.max = '20';
        input.value = '15';
      });
      // Without an input event the periodic repaint catches up within 250 ms.
      await page.waitForFunction(() => document.querySelector('input[type=range]').style.getPropertyValue('--pos') === '50.00%');
    },
  },
];
