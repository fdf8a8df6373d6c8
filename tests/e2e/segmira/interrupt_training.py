#!/usr/bin/python3
"""Interrupts a training and checks what it leaves.

    interrupt_training.py WHEN SIGNAL STATUS TRAINING_DIR [--hold-until MARK] -- PROGRAM ARGUMENTS...

Starts the training, waits until TRAINING_DIR/1/clf.part exists (WHEN "mid", inside stage 1)
or TRAINING_DIR/1/clf (WHEN "boundary", stage 1 complete), sends SIGNAL (INT or TERM) and
requires exit status STATUS, the interruption line (which names what it removed), no partial
classifier (clf.part) left and the lock file that marks the run unfinished. With --hold-until
the training is stopped (SIGSTOP, its lock still held) at that point until the file MARK
exists, then signalled and continued: what the caller does meanwhile meets a running training
however the machine schedules the two.
"""
import glob
import os
import signal
import subprocess
import sys

# The helpers it imports are read without writing compiled files into the source tree.
sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'support'))
sys.path.insert(0, os.path.join(here, '..'))
import default_signals  # noqa: E402
import patience  # noqa: E402


def main():
    when, name, status, directory = sys.argv[1:5]
    options = sys.argv[5:sys.argv.index('--')]
    hold_until = options[1] if options[:1] == ['--hold-until'] else None
    command = sys.argv[sys.argv.index('--') + 1:]
    awaited = os.path.join(directory, '1', 'clf.part' if when == 'mid' else 'clf')
    # As a training started from a terminal: no stopping signal is ignored even when this helper
    # runs from nohup or as a background job of a script.
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=default_signals.restore)
    if not patience.wait_while_running(lambda: os.path.exists(awaited), process):
        process.kill()
        process.wait()
        sys.exit('the training ended (status %s) before %s appeared, or the wait for it gave up'
                 % (process.returncode, awaited))
    if hold_until:
        process.send_signal(signal.SIGSTOP)
        if not patience.wait_until(lambda: os.path.exists(hold_until)):
            process.kill()
            process.wait()
            sys.exit('gave up waiting for %s' % hold_until)
    process.send_signal(getattr(signal, 'SIG' + name))
    if hold_until:
        process.send_signal(signal.SIGCONT)
    try:
        error = process.communicate(timeout=patience.remaining())[1].decode()
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        sys.exit('SIG%s %s: the training had not ended when the wait for it gave up' % (name, when))
    problems = []
    # The program dies of the signal (a shell shows status 128 + the signal number).
    if process.returncode != 128 - int(status):
        problems.append('status %d, expected death by signal %d (a shell shows %s)'
                        % (process.returncode, int(status) - 128, status))
    # The line says what was removed: inside a stage, at least the partial classifier.
    line = 'training interrupted (SIG%s): ' % name
    if when == 'mid':
        line += 'removed the unfinished '
    if line not in error or 'holds an unfinished run' not in error:
        problems.append('no interruption line in: ' + error[-300:])
    left = glob.glob(os.path.join(directory, '*', 'clf.part'))
    if left:
        problems.append('partial classifiers left: %s' % left)
    if not os.path.exists(os.path.join(directory, 'training-run.lock')):
        problems.append('no mark of the unfinished run')
    if problems:
        sys.exit('SIG%s %s: %s' % (name, when, '; '.join(problems)))
    print('SIG%s %s stage 1: status %d, no partial classifier, run marked unfinished'
          % (name, when, process.returncode))


if __name__ == '__main__':
    main()
