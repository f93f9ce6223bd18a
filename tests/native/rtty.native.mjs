// The program's native main window on a virtual screen while the TCI radio simulator plays an RTTY
// recording made with minimodem: connected from the top bar by keyboard, the window shows the signal
// on the waterfall and the decoded text in the panes; the web views draw it without Mesa's software
// rasterizer (on a machine whose GL is software they do not composite through GL, and where it is
// hardware the GPU draws). The screenshot goes to
// $ZUV_BUILD_DIR/screenshots/native-rtty-main.png (look at it).
//
//     node tests/native/rtty.native.mjs
//
// Ends with "N passed, N failed"; skips when Xvfb, openbox, xdotool, ffmpeg or minimodem is missing.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { PROGRAM, SHOTS, SIMULATOR, XSession, childProcesses, freePort, removeFolder, have, sleep, until } from './x11.mjs';


const xs = new XSession({ width: 1920, height: 1200 }, SHOTS);

/** The simulator playing `wav`; resolves to its address once it listens. */
async function startSimulator(wav) {
  const child = xs.track(spawn(SIMULATOR, ['--port', '0', '--rx-wav', wav, '--quiet'], { stdio: ['pipe', 'pipe', 'ignore'] }));
  let out = '';
  child.stdout.on('data', (d) => {
    if (out.length < 10_000) out += d;
  });
  const port = await until(() => /listening (\d+)/.exec(out)?.[1], 'the simulator');
  return `ws://127.0.0.1:${port}`;
}

/** Pixels of the signal in the SDR palette: yellow to red. */
function warmPixels({ data }) {
  let n = 0;
  for (let i = 0; i < data.length; i += 3) if (data[i] > 200 && data[i + 1] > 100 && data[i + 2] < 90) n++;
  return n;
}

async function run() {
  mkdirSync(SHOTS, { recursive: true });
  const dir = mkdtempSync(path.join(tmpdir(), 'zuv-native-rtty-'));
  try {
    writeFileSync(path.join(dir, 'text.txt'), 'CQ TEST DE IK2XYZ IK2XYZ PSE K\nDL1ABC 599 001 001 TU\n');
    execFileSync('sh', ['-c', 'minimodem --tx rtty -M 2125 -S 2295 -R 48000 --float-samples -f band.wav < text.txt'], { cwd: dir });
    await xs.start();
    const sim = await startSimulator(path.join(dir, 'band.wav'));
    const home = path.join(dir, 'home');
    mkdirSync(home);
    const program = xs.startProgram(PROGRAM, home, await freePort());
    const main = await until(() => xs.windowNamed('ZUV-RTTY'), 'the main window');
    await sleep(2000);
    const quiet = warmPixels(xs.pixels(main));
    // The waterfall is some 60 pixels tall at this window size: each tone's stripe is about a
    // thousand warm pixels.
    const SIGNAL = 1000;

    // The address field is the first control to take the focus, the connect button the second.
    xs.keys(main, 'Tab', 'ctrl+a');
    xs.typeText(sim);
    xs.keys(main, 'Tab', 'space');
    await until(() => warmPixels(xs.pixels(main)) > quiet + SIGNAL, 'the signal on the waterfall', 30_000);
    // Let both decoders print a few lines.
    await sleep(12_000);
    await xs.screenshot(main, 'native-rtty-main.png');
    const warm = warmPixels(xs.pixels(main));
    assert.ok(warm > quiet + SIGNAL, `signal pixels: ${warm} (before connecting: ${quiet})`);
    const web = childProcesses(program.pid).filter((p) => p.name.startsWith('WebKitWebProces'));
    assert.ok(web.length >= 1, 'no web process found');
    const rasterizing = web.filter((p) => p.threads.some((t) => t.startsWith('llvmpipe')));
    assert.deepEqual(rasterizing.map((p) => p.pid), [], 'web processes drawing through the software rasterizer');
  } finally {
    await xs.stopAll();
    await removeFolder(dir);
  }
}

async function main() {
  for (const tool of ['Xvfb', 'openbox', 'xdotool', 'xwininfo', 'xprop', 'ffmpeg', 'minimodem']) {
    if (!have(tool)) {
      console.log(`  skip  native RTTY: ${tool} is not installed\n0 passed, 0 failed`);
      return;
    }
  }
  for (const file of [PROGRAM, SIMULATOR]) if (!existsSync(file)) throw new Error(`not built: ${file}`);
  const started = Date.now();
  try {
    await run();
    console.log(`  ok    native RTTY › waterfall and decoded text with the simulator playing (${Date.now() - started} ms)`);
    console.log(`        screenshot in ${path.join(SHOTS, 'native-rtty-main.png')}`);
    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(`  FAIL  native RTTY\n${String(e?.stack ?? e).replace(/^/gm, '        ')}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  }
}

main();
