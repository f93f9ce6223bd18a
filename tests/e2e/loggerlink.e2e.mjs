// The logger link against real peers on loopback: a UDP listener of our own receives what the
// program sends after a QSO is logged in the main window (the ADIF record, the N1MM+ contactinfo
// read by the browser's XML parser, the WSJT-X QSO Logged and Logged ADIF datagrams decoded by an
// independent reader), the live status at its cadence and each format's test message. The "Log &
// UDP" tab is driven like an operator would; screenshots of it go to $ZUV_BUILD_DIR/screenshots.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { activeLogFile, openWindow, until } from './helpers.mjs';
import { readAdifBytes, readWsjtx, udpListener } from './udpPeers.mjs';

const SHOTS = path.join(process.env.ZUV_BUILD_DIR || path.resolve('../build'), 'screenshots');

const call = (page) => page.locator('.qso-entry-panel [data-field=call] input');
const field = (page, id) => page.locator(`.qso-entry-panel [data-field=${id}] input`);

/** Parses an XML document with the browser's own parser: the root's name and its elements in order. */
function parseXml(page, xml) {
  return page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'application/xml');
    if (doc.querySelector('parsererror')) return { error: doc.querySelector('parsererror').textContent };
    const root = doc.documentElement;
    return { root: root.tagName, elements: [...root.children].map((e) => [e.tagName, e.textContent, e.children.length]) };
  }, xml);
}

const utcDate = (ms) => new Date(ms).toISOString().slice(0, 10).replaceAll('-', '');
const utcTime = (ms) => new Date(ms).toISOString().slice(11, 19).replaceAll(':', '');

/** The fields the ADIF record of a QSO logged in this test must hold, in order (country fields may follow SRX). */
function expectedAdifFields(q, myCall) {
  const f = [
    ['CALL', q.call],
    ['QSO_DATE', utcDate(q.ts)],
    ['TIME_ON', utcTime(q.ts)],
    ['BAND', q.band.toUpperCase()],
    ['FREQ', (q.freqHz / 1e6).toFixed(6)],
    ['MODE', 'RTTY'],
    ['RST_SENT', q.rstSent],
    ['RST_RCVD', q.rstRcvd],
  ];
  if (q.name) f.push(['NAME', q.name]);
  // What went out as exchange: the QSO number in place of an empty exchange.
  const sent = q.exchSent !== '' ? q.exchSent : String(q.serialSent).padStart(3, '0');
  f.push(['STX_STRING', sent]);
  if (/^\d+$/.test(sent)) f.push(['STX', String(Number(sent))]);
  f.push(['STATION_CALLSIGN', myCall], ['OPERATOR', myCall], ['MY_GRIDSQUARE', 'JN45AA']);
  if (q.note) f.push(['COMMENT', q.note]);
  return f;
}

const COUNTRY_FIELDS = new Set(['COUNTRY', 'CONT', 'CQZ', 'ITUZ']);

export const tests = [
  {
    name: 'QSOs and live status reach a UDP peer in each format; the Test button; the Log & UDP tab in both languages',
    timeoutMs: 150_000,
    async run(ctx) {
      const cleanups = [];
      try {
        const peer = await udpListener(cleanups);
        const sim = await ctx.startSimulator();
        const program = await ctx.startProgram();
        const { context, errors } = await ctx.openBrowser({ viewport: { width: 1360, height: 920 } });
        const main = await openWindow(context, program.url);
        const settings = await openWindow(context, program.url, 'settings');
        await settings.setViewportSize({ width: 900, height: 760 });

        // The station: own call and locator.
        await settings.locator('[data-tab=station]').click();
        await settings.locator('.profiles [data-field=call]').first().fill('IK2ABC');
        await settings.locator('.profiles [data-field=grid]').first().fill('JN45AA');

        // Log & UDP: the defaults, then our peer's port, typed and committed with Enter.
        await settings.locator('[data-tab=log]').click();
        const tab = settings.locator('.log-udp-tab');
        await tab.getByText('Send each QSO via UDP as').waitFor();
        assert.equal(await tab.locator('[data-input=udp-port]').inputValue(), '2333');
        assert.equal(await tab.locator('[data-check=udp-live]').isDisabled(), true);
        await tab.getByText('(WSJT-X or N1MM+ format only)').waitFor();
        // The folder, until the main window has written the open log's copy and tells its path.
        const copyPath = path.join(program.home, 'Documents/ZUV-RTTY/Log 1.adi');
        assert.ok(['Documents/ZUV-RTTY', copyPath].includes(await tab.locator('[data-row=adif-file] .path').textContent()));
        await tab.locator('[data-row=adif-file] .path').getByText(copyPath).waitFor({ timeout: 10_000 });
        await tab.locator('[data-input=udp-port]').fill('0');
        await tab.locator('[data-input=udp-port]').press('Enter');
        assert.equal(await tab.locator('[data-input=udp-port]').inputValue(), '2333');
        await tab.locator('[data-input=udp-port]').fill(String(peer.port));
        await tab.locator('[data-input=udp-port]').press('Enter');
        await tab.locator('[data-input=udp-host]').fill('  127.0.0.1 ');
        await tab.locator('[data-input=udp-host]').press('Enter');
        assert.equal(await tab.locator('[data-input=udp-host]').inputValue(), '127.0.0.1');

        // Test while UDP output is off: the ADIF comment.
        await tab.locator('[data-button=udp-test]').click();
        await until(() => peer.got.length === 1, { what: 'the ADIF test datagram' });
        assert.equal(peer.text(peer.got[0]), '<PROGRAMID:8>ZUV-RTTY <COMMENT:8>UDP test');
        await tab.getByText(`sent to 127.0.0.1:${peer.port}`).waitFor();

        // The radio, so the live status has a frequency.
        await main.locator('.top-bar input.url').fill(sim.url);
        await main.locator('.top-bar button.connect').click();
        await main.locator('.top-bar .dot.ok').waitFor({ timeout: 10_000 });

        // ---- ADIF record ----
        await tab.locator('[data-check=udp-enabled]').check();
        await call(main).fill('dl1ab');
        await field(main, 'name').fill('Jörg');
        await field(main, 'note').fill('tnx 📻 <b>');
        await main.waitForTimeout(600);
        assert.equal(peer.got.length, 1, 'no live status in the ADIF format');
        await call(main).press('Enter');
        await until(() => peer.got.length === 2, { what: 'the ADIF record' });
        let logged = await until(() => activeLogFile(program.home).find((q) => q.call === 'DL1AB'), { what: 'the QSO in the log file' });
        const record = readAdifBytes(peer.got[1].bytes);
        assert.equal(record.length, 1);
        assert.ok(peer.text(peer.got[1]).endsWith(' <EOR>') && !/<EOH>/i.test(peer.text(peer.got[1])), peer.text(peer.got[1]));
        assert.deepEqual(
          record[0].filter(([k]) => !COUNTRY_FIELDS.has(k)),
          expectedAdifFields(logged, 'IK2ABC'),
        );
        assert.match(peer.text(peer.got[1]), /<NAME:5>JÖRG /);

        // ---- N1MM+ ----
        // Counted from before the choice: the first RadioInfo follows it within 250 ms, which on a
        // busy machine is sooner than the checks of the tab below.
        const n1mmFrom = peer.got.length;
        await tab.locator('[data-select=udp-format]').selectOption('n1mm');
        assert.equal(await tab.locator('[data-input=udp-port]').inputValue(), String(peer.port), 'a port set by hand stays');
        await tab.locator('[data-check=udp-live]').waitFor({ state: 'visible' });
        assert.equal(await tab.locator('[data-check=udp-live]').isDisabled(), false);
        await tab.getByText('(N1MM+ RadioInfo + LookupInfo)').waitFor();
        const roots = async () =>
          (await Promise.all(peer.got.slice(n1mmFrom).map((d) => parseXml(settings, peer.text(d))))).map((x) => x.root ?? x.error);
        await until(async () => (await roots()).includes('RadioInfo'), { what: 'RadioInfo after choosing N1MM+' });
        await call(main).fill('K1');
        await main.waitForTimeout(1500);
        assert.ok(!(await roots()).includes('lookupinfo'), 'no look-up for two letters');
        const typedAt = Date.now();
        await call(main).fill('K1XYZ');
        await until(async () => (await roots()).includes('lookupinfo'), { what: 'lookupinfo' });
        const lookupDatagram = peer.got.slice(n1mmFrom).find((d) => peer.text(d).includes('<lookupinfo>'));
        assert.ok(lookupDatagram.at - typedAt >= 650, `lookupinfo ${lookupDatagram.at - typedAt} ms after the call`);
        const lookup = await parseXml(settings, peer.text(lookupDatagram));
        assert.deepEqual(Object.fromEntries(lookup.elements.map(([k, v]) => [k, v])).call, 'K1XYZ');
        await call(main).fill('AB1CD');
        await field(main, 'name').fill('R&D <x>');
        const beforeQso = peer.got.length;
        await call(main).press('Enter');
        await until(() => peer.got.slice(beforeQso).some((d) => peer.text(d).includes('<contactinfo>')), { what: 'contactinfo' });
        const contact = await parseXml(settings, peer.text(peer.got.slice(beforeQso).find((d) => peer.text(d).includes('<contactinfo>'))));
        assert.equal(contact.root, 'contactinfo', JSON.stringify(contact));
        assert.equal(contact.elements.length, 45);
        assert.ok(contact.elements.every(([, , children]) => children === 0));
        logged = await until(() => activeLogFile(program.home).find((q) => q.call === 'AB1CD'), { what: 'AB1CD in the log file' });
        const c = Object.fromEntries(contact.elements.map(([k, v]) => [k, v]));
        assert.deepEqual(
          [c.app, c.call, c.name, c.mycall, c.operator, c.band, c.txfreq, c.rxfreq, c.mode, c.snt, c.sntnr, c.ID, c.timestamp],
          ['N1MM', 'AB1CD', 'R&D <X>', 'IK2ABC', 'IK2ABC', '7', '704000', '704000', 'RTTY', '599', String(logged.serialSent), logged.id.replaceAll('-', ''), new Date(logged.ts).toISOString().slice(0, 19).replace('T', ' ')],
        );
        assert.match(peer.text(peer.got.slice(beforeQso).find((d) => peer.text(d).includes('<contactinfo>'))), /<name>R&amp;D &lt;X&gt;<\/name>/);
        await tab.locator('[data-button=udp-test]').click();
        await until(() => peer.got.some((d) => peer.text(d).includes('<AppInfo>')), { what: 'AppInfo' });
        assert.equal((await parseXml(settings, peer.text(peer.got.find((d) => peer.text(d).includes('<AppInfo>'))))).root, 'AppInfo');

        // ---- WSJT-X ----
        // Counted from before the choice, as above; an N1MM+ document still on its way is no WSJT-X message.
        const wsjtxFrom = peer.got.length;
        await tab.locator('[data-select=udp-format]').selectOption('wsjtx');
        await tab.getByText('(WSJT-X Status)').waitFor();
        const decoded = () =>
          peer.got
            .slice(wsjtxFrom)
            .filter((d) => d.bytes.length >= 4 && d.bytes.readUInt32BE(0) === 0xadbccbda)
            .map((d) => ({ at: d.at, ...readWsjtx(d.bytes) }));
        await until(() => decoded().some((m) => m.type === 1), { what: 'a Status after choosing WSJT-X' });
        const changedAt = Date.now();
        await call(main).fill('ja1abc');
        // The Status that the change itself sends (the 15 s tick may also send one, right after its Heartbeat).
        const status = await until(
          () => decoded().find((m, i, all) => m.type === 1 && m.dxCall === 'JA1ABC' && all[i - 1]?.type !== 0),
          { what: 'Status with the call' },
        );
        assert.ok(status.at - changedAt >= 200, `Status ${status.at - changedAt} ms after the change`);
        assert.deepEqual(
          [status.schema, status.id, status.dialHz, status.mode, status.report, status.txMode, status.transmitting, status.decoding, status.deCall, status.deGrid, status.configurationName, status.trPeriod],
          [3, 'ZUV-RTTY', 7_040_000n, 'RTTY', '599', 'RTTY', false, true, 'IK2ABC', 'JN45AA', 'ZUV-RTTY', 0xffffffff],
        );
        // A frequency typed in the call field is not a call being worked.
        await call(main).fill('14080');
        await until(() => decoded().some((m) => m.type === 1 && m.at > status.at && m.dxCall === ''), { what: 'Status without a call' });
        assert.ok(!decoded().some((m) => m.type === 1 && m.dxCall === '14080'));
        await call(main).fill('JA1ABC');
        await field(main, 'note').fill('sri 😀');
        const pairFrom = peer.got.length;
        await call(main).press('Enter');
        const pair = await until(
          () => {
            const m = peer.got.slice(pairFrom).map((d) => readWsjtx(d.bytes)).filter((x) => x.type === 5 || x.type === 12);
            return m.length === 2 ? m : null;
          },
          { what: 'QSO Logged and Logged ADIF' },
        );
        logged = await until(() => activeLogFile(program.home).find((q) => q.call === 'JA1ABC'), { what: 'JA1ABC in the log file' });
        assert.equal(pair[0].type, 5, 'QSO Logged first');
        assert.deepEqual(
          { ...pair[0], schema: undefined },
          {
            schema: undefined, type: 5, id: 'ZUV-RTTY', timeOff: logged.ts, dxCall: 'JA1ABC', dxGrid: '', txFreqHz: 7_040_000n, mode: 'RTTY',
            reportSent: '599', reportRcvd: '599', txPower: '', comments: 'sri 😀', name: '', timeOn: logged.ts, operatorCall: 'IK2ABC',
            myCall: 'IK2ABC', myGrid: 'JN45AA', exchSent: String(logged.serialSent).padStart(3, '0'), exchRcvd: '', propMode: '',
          },
        );
        assert.equal(pair[1].type, 12);
        assert.match(pair[1].adif, /^\n<adif_ver:5>3\.1\.4\n<programid:8>ZUV-RTTY\n<EOH>\n<CALL:6>JA1ABC .* <EOR>\n$/s);
        assert.deepEqual(
          readAdifBytes(Buffer.from(pair[1].adif))[0].filter(([k]) => !COUNTRY_FIELDS.has(k)),
          expectedAdifFields(logged, 'IK2ABC'),
        );

        // Every 15 s a Heartbeat, then a Status.
        const beats = await until(
          () => {
            const b = decoded().filter((m) => m.type === 0);
            return b.length >= 2 ? b : null;
          },
          { timeout: 40_000, what: 'two Heartbeats' },
        );
        const gap = beats[1].at - beats[0].at;
        assert.ok(gap >= 14_000 && gap < 30_000, `Heartbeats ${gap} ms apart`);
        assert.deepEqual([beats[0].maxSchema, beats[0].version, beats[0].revision], [3, '2.1.9', '']);
        // The live message after the Heartbeat in the order they came (another may come within the
        // same millisecond before it on a busy machine, and a QSO logged at the tick may go between).
        const all = decoded();
        const beat = all.findIndex((m) => m.type === 0 && m.at === beats[0].at);
        const next = all.slice(beat + 1).find((m) => m.type === 0 || m.type === 1);
        assert.equal(next?.type, 1, `a Status follows the Heartbeat: ${all.slice(beat, beat + 4).map((m) => m.type).join(', ')}`);

        // The Test button of the WSJT-X format: a Heartbeat; a port nobody can have: an error.
        const testFrom = peer.got.length;
        await tab.locator('[data-button=udp-test]').click();
        await until(() => peer.got.slice(testFrom).some((d) => readWsjtx(d.bytes).type === 0), { what: 'the test Heartbeat' });
        await tab.locator('[data-input=udp-host]').fill('no-such-host.invalid');
        await tab.locator('[data-input=udp-host]').press('Enter');
        await tab.locator('[data-button=udp-test]').click();
        await tab.locator('[data-line=udp-status].error').waitFor();
        assert.match(await tab.locator('[data-line=udp-status]').textContent(), /^no-such-host\.invalid:\d+: /);

        mkdirSync(SHOTS, { recursive: true });
        await settings.screenshot({ path: path.join(SHOTS, 'log-udp-tab-en.png') });
        await settings.evaluate(() => localStorage.setItem('zuv-rtty.lang', 'it'));
        await settings.reload();
        await settings.locator('[data-tab=log]').click();
        await settings.getByText('Manda ogni QSO via UDP come').waitFor();
        await settings.screenshot({ path: path.join(SHOTS, 'log-udp-tab-it.png') });
        assert.deepEqual(errors, []);
      } finally {
        for (const c of cleanups.reverse()) await c();
      }
    },
  },
];
