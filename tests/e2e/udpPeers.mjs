// Independent peers of the logger link for the browser tests: a UDP listener on loopback, a
// reader of WSJT-X datagrams written from the published protocol (not from the sender's code),
// and a reader of ADIF text whose field lengths count bytes.
import dgram from 'node:dgram';

/** A UDP socket on 127.0.0.1 that keeps every datagram with its arrival time. */
export async function udpListener(cleanups) {
  const socket = dgram.createSocket('udp4');
  const got = [];
  socket.on('message', (bytes) => got.push({ at: Date.now(), bytes }));
  await new Promise((resolve, reject) => {
    socket.once('error', reject);
    socket.bind(0, '127.0.0.1', resolve);
  });
  cleanups.push(() => new Promise((r) => socket.close(r)));
  return { port: socket.address().port, got, text: (d) => d.bytes.toString('utf8') };
}

// ---- WSJT-X: big-endian fields after the magic 0xADBCCBDA ----

class Wire {
  constructor(bytes) {
    this.b = bytes;
    this.at = 0;
  }
  u8() {
    return this.b.readUInt8(this.at++);
  }
  bool() {
    const v = this.u8();
    if (v > 1) throw new Error(`bool ${v} at ${this.at - 1}`);
    return v === 1;
  }
  u32() {
    const v = this.b.readUInt32BE(this.at);
    this.at += 4;
    return v;
  }
  u64() {
    const v = this.b.readBigUInt64BE(this.at);
    this.at += 8;
    return v;
  }
  i64() {
    const v = this.b.readBigInt64BE(this.at);
    this.at += 8;
    return v;
  }
  utf8() {
    const n = this.u32();
    if (n === 0xffffffff) return null;
    if (this.at + n > this.b.length) throw new Error(`text of ${n} bytes overruns the datagram`);
    const s = this.b.subarray(this.at, this.at + n);
    this.at += n;
    const text = new TextDecoder('utf-8', { fatal: true }).decode(s);
    return text;
  }
  /** QDateTime: Julian day, milliseconds of the day, time spec (1 = UTC) → Unix milliseconds. */
  dateTime() {
    const day = this.i64();
    const ms = this.u32();
    const spec = this.u8();
    if (spec !== 1) throw new Error(`time spec ${spec}`);
    return Number(day - 2440588n) * 86_400_000 + ms;
  }
}

/** One WSJT-X datagram decoded field by field; throws on anything malformed or left over. */
export function readWsjtx(bytes) {
  const w = new Wire(bytes);
  const magic = w.u32();
  if (magic !== 0xadbccbda) throw new Error(`magic ${magic.toString(16)}`);
  const out = { schema: w.u32(), type: w.u32(), id: w.utf8() };
  switch (out.type) {
    case 0:
      Object.assign(out, { maxSchema: w.u32(), version: w.utf8(), revision: w.utf8() });
      break;
    case 1:
      Object.assign(out, {
        dialHz: w.u64(), mode: w.utf8(), dxCall: w.utf8(), report: w.utf8(), txMode: w.utf8(),
        txEnabled: w.bool(), transmitting: w.bool(), decoding: w.bool(), rxDf: w.u32(), txDf: w.u32(),
        deCall: w.utf8(), deGrid: w.utf8(), dxGrid: w.utf8(), txWatchdog: w.bool(), subMode: w.utf8(),
        fastMode: w.bool(), specialOperation: w.u8(), frequencyTolerance: w.u32(), trPeriod: w.u32(),
        configurationName: w.utf8(), txMessage: w.utf8(),
      });
      break;
    case 5:
      Object.assign(out, {
        timeOff: w.dateTime(), dxCall: w.utf8(), dxGrid: w.utf8(), txFreqHz: w.u64(), mode: w.utf8(),
        reportSent: w.utf8(), reportRcvd: w.utf8(), txPower: w.utf8(), comments: w.utf8(), name: w.utf8(),
        timeOn: w.dateTime(), operatorCall: w.utf8(), myCall: w.utf8(), myGrid: w.utf8(), exchSent: w.utf8(),
        exchRcvd: w.utf8(), propMode: w.utf8(),
      });
      break;
    case 12:
      out.adif = w.utf8();
      break;
    default:
      throw new Error(`message type ${out.type}`);
  }
  if (w.at !== bytes.length) throw new Error(`${bytes.length - w.at} bytes left over after message type ${out.type}`);
  return out;
}

// ---- ADIF as other loggers read it: a field's length counts the bytes of its value ----

/**
 * The records of ADIF bytes (after the header when there is one): each an array of
 * [NAME, value] in order. Lengths count bytes; a value that is not whole UTF-8 throws.
 */
export function readAdifBytes(bytes) {
  const text = bytes.toString('latin1'); // one character per byte, so indexes are byte offsets
  const eoh = text.search(/<eoh>/i);
  let pos = eoh >= 0 ? eoh + 5 : 0;
  const records = [];
  let rec = [];
  const tag = /<([A-Za-z0-9_]+)(?::(\d+)(?::[A-Za-z])?)?>/y;
  while ((pos = text.indexOf('<', pos)) >= 0) {
    tag.lastIndex = pos;
    const m = tag.exec(text);
    if (!m) {
      pos++;
      continue;
    }
    pos = tag.lastIndex;
    const name = m[1].toUpperCase();
    if (name === 'EOR') {
      records.push(rec);
      rec = [];
    } else if (m[2] !== undefined) {
      const n = Number(m[2]);
      const value = new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(pos, pos + n));
      rec.push([name, value]);
      pos += n;
    }
  }
  if (rec.length) records.push(rec);
  return records;
}
