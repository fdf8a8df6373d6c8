#!/usr/bin/python3
"""Starts a program with the stopping signals at their default action, as from a terminal.

    default_signals.py PROGRAM [ARGUMENTS...]

Sets SIGINT, SIGTERM, SIGHUP and SIGQUIT to their default action, unblocks them and runs
PROGRAM in this process (exec). A test script started from `nohup` (SIGHUP ignored) or as a
background job of a script (SIGINT and SIGQUIT ignored) hands the ignored signal down to every
program it starts, and a shell cannot undo that: `trap - INT` leaves a signal that was ignored
when a non-interactive shell started ignored. A test that signals a program it starts therefore
starts it through this. Python tests call restore() in the child instead (subprocess's
preexec_fn).
"""
import os
import signal
import sys

STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def restore():
    for stopping in STOPPING:
        signal.signal(stopping, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: default_signals.py PROGRAM [ARGUMENTS...]')
    restore()
    os.execvp(sys.argv[1], sys.argv[1:])
