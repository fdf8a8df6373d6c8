#!/usr/bin/python3
"""Interrupts quadrel while it registers and checks that it cleans up.

    interrupt_run.py QUADREL WORK_DIR SIGNAL STATUS -- QUADREL_ARGUMENTS...

Starts quadrel in WORK_DIR (empty; the stopping signals at their default action, however this
script was started), waits until its temporary directory holds the masked
subject brain (the registration starts then), sends SIGNAL (INT or TERM) and requires exit
status STATUS (or death by SIGNAL), the interruption line on standard error and an empty
WORK_DIR.
"""
import os
import signal
import subprocess
import sys

# The helpers beside it are imported without writing compiled files into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import default_signals  # noqa: E402
import patience  # noqa: E402


def main():
    quadrel, work, name, status = sys.argv[1:5]
    arguments = sys.argv[sys.argv.index('--') + 1:]
    sent = getattr(signal, 'SIG' + name)
    process = subprocess.Popen([quadrel] + arguments, cwd=work, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=default_signals.restore)
    def registering():
        return any(os.path.exists(os.path.join(work, entry, 'masked.brain.hdr'))
                   for entry in os.listdir(work))

    if not patience.wait_while_running(registering, process, 0.005):
        process.kill()
        process.wait()
        sys.exit('quadrel ended (status %s) before it was registering, or the wait for it gave up'
                 % process.returncode)
    process.send_signal(sent)
    try:
        error = process.communicate(timeout=patience.remaining())[1].decode()
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        sys.exit('SIG%s: quadrel had not ended when the wait for it gave up' % name)
    problems = []
    # The program dies of the signal (a shell shows status 128 + the signal number).
    if process.returncode != 128 - int(status):
        problems.append('status %d, expected death by signal %d (a shell shows %s)'
                        % (process.returncode, int(status) - 128, status))
    if 'quadrel interrupted (SIG%s): temporary files removed.' % name not in error:
        problems.append('no interruption line in: ' + error[-300:])
    if os.listdir(work):
        problems.append('left behind: %s' % os.listdir(work))
    if problems:
        sys.exit('SIG%s: %s' % (name, '; '.join(problems)))
    print('SIG%s during the registration: status %d, nothing left' % (name, process.returncode))


if __name__ == '__main__':
    main()
