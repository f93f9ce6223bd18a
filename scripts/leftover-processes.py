#!/usr/bin/env python3
"""Fails when a process started by the tests still runs.

Every process the tests start inherits the mark $ZUV_TEST_RUN in its environment. This check finds
the processes that carry it, apart from itself and the test script that runs it, and waits up to
the given seconds for them to end by themselves (the web processes of a window outlive it for a
moment). Whatever is left is listed and ended, and the check fails.

    scripts/leftover-processes.py [seconds]
"""
import os
import signal
import sys
import time


def marked(mark, ignore):
    found = []
    for name in os.listdir('/proc'):
        if not name.isdigit() or int(name) in ignore:
            continue
        try:
            with open(f'/proc/{name}/environ', 'rb') as f:
                if mark not in f.read().split(b'\0'):
                    continue
            with open(f'/proc/{name}/stat', 'rb') as f:
                # A zombie has ended already; only its parent has not reaped it yet.
                if f.read().rsplit(b')', 1)[1].split()[0] == b'Z':
                    continue
            with open(f'/proc/{name}/cmdline', 'rb') as f:
                found.append((int(name), f.read().replace(b'\0', b' ').decode(errors='replace').strip()))
        except OSError:
            pass  # ended meanwhile, or not readable
    return found


def main():
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else 15
    run = os.environ.get('ZUV_TEST_RUN')
    if not run:
        print('leftover-processes: ZUV_TEST_RUN is not set', file=sys.stderr)
        return 2
    mark = f'ZUV_TEST_RUN={run}'.encode()
    ignore = {os.getpid(), os.getppid()}
    end = time.monotonic() + limit
    left = marked(mark, ignore)
    while left and time.monotonic() < end:
        time.sleep(0.5)
        left = marked(mark, ignore)
    if not left:
        return 0
    print('processes started by the tests are still running:', file=sys.stderr)
    for pid, cmd in left:
        print(f'  {pid} {cmd[:200]}', file=sys.stderr)
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 1


if __name__ == '__main__':
    sys.exit(main())
