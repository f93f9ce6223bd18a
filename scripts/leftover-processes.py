#!/usr/bin/env python3
"""Fails when a process started by the tests still runs.

Every process the tests start inherits the mark $ZUV_TEST_RUN in its environment. This check finds
the processes that carry it, apart from itself, the test script that runs it and the pids given
with --ignore. Some processes lose the mark on their way (a D-Bus service started by a bus keeps
the bus's environment, a process started for an X display its own): those are found by what
they keep, a HOME under the run's own temporary folder (--home-under) or the X display that
the run started for itself (--display). The check waits up to the given seconds for them to end
by themselves (the web processes of a window outlive it for a moment). Whatever is left is listed
and ended, and the check fails.

    scripts/leftover-processes.py [seconds] [--ignore PID]... [--home-under DIR] [--display :N]
"""
import argparse
import os
import signal
import sys
import time


def environment(pid):
    with open(f'/proc/{pid}/environ', 'rb') as f:
        return f.read().split(b'\0')


def started_by_the_run(env, mark, home_under, display):
    if mark in env:
        return True
    for var in env:
        if home_under and var.startswith(b'HOME='):
            home = os.path.realpath(var[5:].decode(errors='replace'))
            if home == home_under or home.startswith(home_under + os.sep):
                return True
        if display and var == b'DISPLAY=' + display.encode():
            return True
    return False


def leftovers(mark, ignore, home_under, display):
    found = []
    for name in os.listdir('/proc'):
        if not name.isdigit() or int(name) in ignore:
            continue
        try:
            if not started_by_the_run(environment(name), mark, home_under, display):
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
    parser = argparse.ArgumentParser()
    parser.add_argument('seconds', nargs='?', type=float, default=15)
    parser.add_argument('--ignore', type=int, action='append', default=[])
    parser.add_argument('--home-under', default='')
    parser.add_argument('--display', default='')
    args = parser.parse_args()
    run = os.environ.get('ZUV_TEST_RUN')
    if not run:
        print('leftover-processes: ZUV_TEST_RUN is not set', file=sys.stderr)
        return 2
    mark = f'ZUV_TEST_RUN={run}'.encode()
    ignore = {os.getpid(), os.getppid(), *args.ignore}
    home_under = os.path.realpath(args.home_under) if args.home_under else ''
    end = time.monotonic() + args.seconds
    left = leftovers(mark, ignore, home_under, args.display)
    while left and time.monotonic() < end:
        time.sleep(0.5)
        left = leftovers(mark, ignore, home_under, args.display)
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
