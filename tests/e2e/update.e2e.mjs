// The whole update in the browser: the program installed from its release package at version X,
// every site at the local HTTPS fixture (a test root trusted through SSL_CERT_FILE). The main
// window checks 5 s after start, the dialog offers X+1 with both languages' notes, the download
// shows its progress, the program installs X+1, ends and X+1 comes up in its place and opens
// what's new once (the system's opener scripted). Screenshots of the dialog in both languages go
// to $ZUV_BUILD_DIR/screenshots.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openWindow, until } from './helpers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const BUILD_DIR = process.env.ZUV_BUILD_DIR || path.resolve(here, '../../build');
const SHOTS = path.join(BUILD_DIR, 'screenshots');
const PACKAGE_NOW = path.join(BUILD_DIR, 'tests/updater/package-now.tar.gz');
const PACKAGE_NEXT = path.join(BUILD_DIR, 'tests/updater/package-next.tar.gz');
const FIXTURE = path.resolve(here, '../../tools/http_fixture/fixture_server.py');

/** The local HTTP(S) fixture server: its ports and test root, and its control lines. */
async function startFixture(cleanups, dir) {
  const child = spawn('python3', [FIXTURE, '--dir', dir], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stderr.on('data', () => {});
  const exited = new Promise((resolve) => child.once('exit', resolve));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await exited;
    }
  });
  const lines = [];
  let buffer = '';
  child.stdout.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
    }
  });
  await until(() => lines.length > 0, { timeout: 60_000, what: 'the fixture server' });
  const ports = JSON.parse(lines[0]);
  const control = async (object) => {
    const before = lines.length;
    child.stdin.write(`${JSON.stringify(object)}\n`);
    await until(() => lines.length > before, { what: `the fixture's answer to ${object.op}` });
    return JSON.parse(lines[before]);
  };
  return { ...ports, https: (p = '') => `https://localhost:${ports.https}${p}`, control };
}

/** Processes whose program lies under `root`. */
function programsUnder(root) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`).startsWith(`${root}/`)) pids.push(Number(name));
    } catch {
      // Gone, or not ours to look at.
    }
  }
  return pids;
}

const versionOf = (pkg) => execFileSync('tar', ['-xzf', pkg, '-O', 'zuv-rtty/PACKAGE']).toString().split(' ')[1];

function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SHOTS, name) });
}

const dialog = (page) => page.locator('[role="dialog"]');

export const tests = [
  {
    name: 'X checks 5 s after start, offers X+1 with both notes, downloads with progress, installs, restarts as X+1 and shows what\'s new once',
    timeoutMs: 240_000,
    async run({ startProgram, openBrowser }) {
      for (const p of [PACKAGE_NOW, PACKAGE_NEXT]) if (!existsSync(p)) throw new Error(`release package not built: ${p}`);
      const root = mkdtempSync(path.join(tmpdir(), 'zuv-e2e-update-'));
      const cleanups = [];
      try {
        const now = versionOf(PACKAGE_NOW);
        const next = versionOf(PACKAGE_NEXT);
        const fixture = await startFixture(cleanups, path.join(root, 'fixture'));

        // X installed from its package as a user installs it.
        const opt = path.join(root, 'opt');
        mkdirSync(opt);
        mkdirSync(path.join(root, 'tmp'));
        execFileSync('tar', ['-xzf', PACKAGE_NOW, '-C', opt]);
        const program = path.join(opt, 'zuv-rtty', 'zuv-rtty');
        // The system's opener writes down what it is asked to open.
        mkdirSync(path.join(root, 'bin'));
        const opened = path.join(root, 'opened.txt');
        writeFileSync(path.join(root, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
        chmodSync(path.join(root, 'bin', 'xdg-open'), 0o755);
        const timesOpened = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
        // Every site at the fixture: the program fetches its reference lists at start too.
        const home = path.join(root, 'home');
        const site = fixture.https();
        const sites = { scp: site, lotw: site, lotwMirror: `http://localhost:${fixture.http}`, clublog: site, patterns: site, cty: site, callHistory: fixture.https('/dozuvoz/'), update: site };
        mkdirSync(home, { recursive: true });

        // X+1 at the fixture, its body coming in pieces so that the dialog shows it arriving.
        const bytes = readFileSync(PACKAGE_NEXT);
        await fixture.control({ op: 'put_file', path: '/files/real.tar.gz', file: PACKAGE_NEXT });
        const chunk = Math.max(65536, Math.ceil(bytes.length / 40));
        await fixture.control({ op: 'rule', path: '/files/pkg.tar.gz', from: '/files/real.tar.gz', chunk, drip: 0.1 });
        const document = {
          version: next,
          notes_en: 'Faster skimmer.\nNew REC folder row.',
          notes_it: 'Skimmer più veloce.\nNuova riga della cartella REC.',
          files: { 'linux-x64': { url: fixture.https('/files/pkg.tar.gz'), size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') } },
        };
        await fixture.control({ op: 'rule', path: '/dozuvoz/version.php', body: JSON.stringify(document), content_type: 'application/json' });

        const x = await startProgram({
          home,
          sites,
          program,
          env: { PATH: `${path.join(root, 'bin')}:${process.env.PATH}`, SSL_CERT_FILE: fixture.ca, TMPDIR: path.join(root, 'tmp'), SPDLOG_LEVEL: 'info' },
        });
        cleanups.push(async () => {
          for (const pid of programsUnder(root)) process.kill(pid, 'SIGKILL');
        });
        const { context, errors } = await openBrowser({ viewport: { width: 1360, height: 920 } });
        const started = Date.now();
        const main = await openWindow(context, x.url);
        assert.equal(await main.evaluate(() => globalThis.zuvBridge.appVersion()), now);

        // The start-up check: not before 5 s, then the dialog offers X+1.
        await dialog(main).waitFor({ timeout: 20_000 });
        const after = Date.now() - started;
        assert.ok(after >= 5000, `the check ran after ${after} ms`);
        assert.equal(await dialog(main).getAttribute('data-phase'), 'available');
        assert.equal(await dialog(main).locator('h2').textContent(), 'New version available');
        assert.equal(await main.locator('[data-update-version]').textContent(), next);
        assert.match(await dialog(main).textContent(), new RegExp(`\\(you have ${now.replace(/\./g, '\\.')}\\)`));
        assert.equal(await main.locator('[data-update-notes]').textContent(), `${document.notes_en}\n\n${document.notes_it}`);
        assert.match(await dialog(main).locator('.note').innerText(), /^The installer is downloaded from localhost:\d+ and checked; ZUV-RTTY then closes, installs the new version and starts again\.$/);
        await shot(main, 'update-available-en.png');
        // The dialog covers the page: the language switch of the top bar is pressed as a script would.
        await main.locator('.top-bar .lang button', { hasText: 'IT' }).evaluate((b) => b.click());
        await until(async () => (await dialog(main).locator('h2').textContent()) === 'Nuova versione disponibile', { what: 'Italian' });
        assert.equal(await dialog(main).getAttribute('aria-label'), 'Aggiornamento ZUV-RTTY');
        await shot(main, 'update-available-it.png');

        // Download: the progress line moves while the package arrives, then the program installs.
        await main.locator('[data-update-install]').click();
        const lines = new Set();
        await until(
          async () => {
            const text = await main.locator('[data-update-progress]').textContent().catch(() => null);
            if (text) lines.add(text);
            return [...lines].some((l) => /^\d+\.\d \/ \d+\.\d MB · ([1-9]|[1-9]\d)%$/.test(l));
          },
          { timeout: 30_000, what: 'the progress line halfway' },
        );
        await shot(main, 'update-downloading-it.png');
        const total = (bytes.length / 1048576).toFixed(1);
        assert.ok([...lines].every((l) => l.includes(` / ${total} MB · `)), [...lines].join(' | '));
        await until(async () => (await dialog(main).getAttribute('data-phase').catch(() => null)) === 'installing', { timeout: 60_000, what: 'the installation' });
        assert.equal(await dialog(main).locator('h2').textContent(), 'Installazione…');
        await shot(main, 'update-installing-it.png');

        // X ends by itself with exit code 0, and X+1 comes up in its place.
        const end = await Promise.race([x.exited, new Promise((r) => setTimeout(() => r(null), 30_000))]);
        assert.deepEqual(end, { code: 0, signal: null });
        await until(() => x.addresses.length >= 2, { timeout: 60_000, what: 'the new program' });
        const page = await openWindow(context, x.addresses[1]);
        assert.equal(await page.evaluate(() => globalThis.zuvBridge.appVersion()), next);
        assert.equal(readFileSync(path.join(opt, 'zuv-rtty', 'PACKAGE'), 'utf8').split('\n')[0], `ZUV-RTTY ${next} linux-x64`);
        // What's new opens once, from the new program's own resources.
        await until(() => timesOpened().length > 0, { what: "what's new" });
        await new Promise((r) => setTimeout(r, 1000));
        assert.deepEqual(timesOpened(), [path.join(opt, 'zuv-rtty', 'resources', 'WHATS-NEW.txt')]);
        // X+1 offers nothing newer: a manual check says so.
        await page.evaluate(() => globalThis.zuvBridge.invoke('update_check')).then((r) => assert.equal(r, null));
        assert.deepEqual(errors.filter((e) => !/connection to the program lost/.test(e)), []);
      } finally {
        for (const c of cleanups.reverse()) await c().catch(() => {});
        rmSync(root, { recursive: true, force: true });
      }
    },
  },
];
