// CPU time of a process tree from /proc: each process, and its threads grouped by name (Mesa's
// "llvmpipe-0" … "llvmpipe-7" become one "llvmpipe" line).

import { readFileSync, readdirSync } from 'node:fs';

const TICK = 100; // USER_HZ on Linux

function statOf(file) {
  const s = readFileSync(file, 'utf8');
  const comm = s.slice(s.indexOf('(') + 1, s.lastIndexOf(')'));
  const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
  // Fields after the name, counted from 3: state(3) ppid(4) … utime(14) stime(15) … starttime(22).
  return { comm, ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICK, start: Number(f[19]) };
}

/** The process `root` and every process below it: [{ pid, comm, ppid, start }]. */
export function processTree(root) {
  const all = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      all.push({ pid: Number(name), ...statOf(`/proc/${name}/stat`) });
    } catch {
      // Gone meanwhile.
    }
  }
  const tree = [];
  const want = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of all) {
      if (!want.has(p.pid) && want.has(p.ppid)) {
        want.add(p.pid);
        grew = true;
      }
    }
  }
  for (const p of all) if (want.has(p.pid)) tree.push(p);
  return tree.sort((a, b) => a.start - b.start || a.pid - b.pid);
}

/** CPU seconds of one process and of its threads by group name. */
export function cpuOf(pid) {
  const threads = {};
  let total = 0;
  try {
    total = statOf(`/proc/${pid}/stat`).cpu;
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const t = statOf(`/proc/${pid}/task/${tid}/stat`);
        const group = t.comm.replace(/[-:#]?\d+$/, '') || t.comm;
        threads[group] = (threads[group] ?? 0) + t.cpu;
      } catch {
        // Thread ended meanwhile.
      }
    }
  } catch {
    // Process ended meanwhile.
  }
  return { total, threads };
}

/** CPU seconds now of every process in the tree, keyed by pid. */
export function snapshot(pids) {
  return Object.fromEntries(pids.map((pid) => [pid, cpuOf(pid)]));
}
