// A free TCP port on the loopback for a program the test starts a moment later.
//
// The port is drawn below the kernel's ephemeral range: a port of that range, found free and let go,
// can be taken in the seconds before the program binds it by any outgoing connection on the machine
// (browsers, web views, the radio link of tests running beside this one), and the program then
// fails to listen. Below the range only another test's draw can take it, which is rare and checked.

import { readFileSync } from 'node:fs';
import net from 'node:net';

function ephemeralLow() {
  try {
    const low = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]);
    if (Number.isInteger(low) && low > 12_000) return low;
  } catch {
    // Not Linux: the usual range.
  }
  return 32_768;
}

function listenable(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function freePort() {
  const high = ephemeralLow();
  const low = high - 10_000;
  for (let i = 0; i < 200; i++) {
    const port = low + Math.floor(Math.random() * (high - low));
    if (await listenable(port)) return port;
  }
  throw new Error(`no free port between ${low} and ${high}`);
}
