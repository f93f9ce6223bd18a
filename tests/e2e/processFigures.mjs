// Resident memory and processor time of the processes a measurement looks at (Linux /proc): the
// program and the browser's renderer processes. Peaks can be reset (clear_refs), so each step of a
// measurement reports its own peak instead of the highest since the process started.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';

const TICKS_PER_SECOND = 100;

function read(pid, file) {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return null; // gone, or not ours
  }
}

function statusMb(pid, field) {
  const m = new RegExp(`${field}:\\s+(\\d+)`).exec(read(pid, 'status') ?? '');
  return m ? Math.round(Number(m[1]) / 1024) : null;
}

/** Every process below `root` (its children, their children, …). */
export function descendants(root = process.pid) {
  const children = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const stat = read(d, 'stat');
    if (!stat) continue;
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(d));
  }
  const out = [];
  const stack = [...(children.get(root) ?? [])];
  while (stack.length) {
    const pid = stack.pop();
    out.push(pid);
    stack.push(...(children.get(pid) ?? []));
  }
  return out;
}

/** The program started with this HOME, below this process. */
export function programPid(home) {
  return (
    descendants().find(
      (pid) => (read(pid, 'cmdline') ?? '').split('\0')[0].endsWith('zuv-rtty') && (read(pid, 'environ') ?? '').split('\0').includes(`HOME=${home}`),
    ) ?? null
  );
}

/** The browser's renderer processes below this process. */
export function rendererPids() {
  return descendants().filter((pid) => (read(pid, 'cmdline') ?? '').includes('--type=renderer'));
}

export const residentMb = (pid) => statusMb(pid, 'VmRSS');
export const peakMb = (pid) => statusMb(pid, 'VmHWM');

/** Starts a new peak at the present resident size. */
export function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
  } catch {
    // Gone: its figures read as null.
  }
}

/** User and system time so far, in seconds. */
export function cpuSeconds(pid) {
  const stat = read(pid, 'stat');
  if (!stat) return null;
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) / TICKS_PER_SECOND;
}
