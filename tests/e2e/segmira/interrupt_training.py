#!/usr/bin/python3
"""Interrupts a training and checks what it leaves.

    interrupt_training.py WHEN SIGNAL STATUS TRAINING_DIR -- PROGRAM ARGUMENTS...

Starts the training, waits until TRAINING_DIR/1/clf.part exists (WHEN "mid", inside stage 1)
or TRAINING_DIR/1/clf (WHEN "boundary", stage 1 complete), sends SIGNAL (INT or TERM) and
requires exit status STATUS, the interruption line (which names what it removed), no partial
classifier (clf.part) left and the lock file that marks the run unfinished.
"""
import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
import default_signals  # noqa: E402


def main():
    when, name, status, directory = sys.argv[1:5]
    command = sys.argv[sys.argv.index('--') + 1:]
    awaited = os.path.join(directory, '1', 'clf.part' if when == 'mid' else 'clf')
    # As a training started from a terminal: no stopping signal is ignored even when this helper
    # runs from nohup or as a background job of a script.
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=default_signals.restore)
    deadline = time.time() + 1200
    while not os.path.exists(awaited) and process.poll() is None and time.time() < deadline:
        time.sleep(0.01)
    if not os.path.exists(awaited):
        process.kill()
        sys.exit('the training ended (status %s) before %s appeared' % (process.poll(), awaited))
    process.send_signal(getattr(signal, 'SIG' + name))
    error = process.communicate(timeout=300)[1].decode()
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
