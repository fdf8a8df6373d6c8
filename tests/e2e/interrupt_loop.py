#!/usr/bin/python3
"""A signal during the first of three runs in a shell loop, as a user or a batch system sends it.

    interrupt_loop.py loop WORK_DIR WAIT_FOR SIGNAL -- COMMAND...
    interrupt_loop.py log WORK_DIR WAIT_FOR SIGNAL EXPECTED_LINE -- COMMAND...

loop: runs `for run in 1 2 3; do echo $run >>runs.txt; COMMAND; done` in bash in WORK_DIR, in
a process group of its own with the stopping signals' default actions restored (`nohup`
ignores SIGHUP, a non-interactive shell starts background jobs with SIGINT ignored, and an
ignored signal stays ignored), waits until
WAIT_FOR (a path relative to WORK_DIR, or a pattern such as "t/x*/f"; "{run}" stands for the
run's number) exists, then sends SIGNAL to the whole group, as a terminal's Ctrl-C does. The
loop must stop at the first run (runs.txt holds "1" only) and the shell die of the signal.

log: runs COMMAND once in WORK_DIR (the default actions restored alike) with standard output
and error to WORK_DIR/run.log, waits for WAIT_FOR and sends SIGNAL to the program alone (a batch system's time limit). The program
must die of the signal, and the log file must hold EXPECTED_LINE (printed before the signal)
and the program's interruption line.
"""
import glob
import os
import signal
import subprocess
import sys

# The helpers beside it are imported without writing compiled files into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import default_signals  # noqa: E402
import patience  # noqa: E402


def wait_for(path, process):
    """Waits until path exists (True) or the process ended or the wait gave up (False)."""
    return patience.wait_while_running(lambda: glob.glob(path), process)


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def run_loop(work, wait, sent, command):
    script = 'for run in 1 2 3; do echo "$run" >>runs.txt; "$@"; done'
    process = subprocess.Popen(['bash', '-c', script, 'loop'] + command, cwd=work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True, preexec_fn=default_signals.restore)
    if not wait_for(os.path.join(work, wait.replace('{run}', '1')), process):
        stop(process)
        return 'the first run did not reach %s (status %s)' % (wait, process.returncode)
    os.killpg(process.pid, sent)
    try:
        process.wait(timeout=patience.remaining())
    except subprocess.TimeoutExpired:
        stop(process)
        return 'the loop went on after the signal'
    problems = []
    with open(os.path.join(work, 'runs.txt')) as runs:
        started = runs.read().split()
    if started != ['1']:
        problems.append('runs started: %s, expected the first only' % ' '.join(started))
    if process.returncode != -sent:
        problems.append('the shell ended with %s, expected death by signal %d'
                        % (process.returncode, sent))
    return '; '.join(problems)


def run_logged(work, wait, sent, expected, command):
    with open(os.path.join(work, 'run.log'), 'wb') as log:
        process = subprocess.Popen(command, cwd=work, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, preexec_fn=default_signals.restore)
        if not wait_for(os.path.join(work, wait), process):
            stop(process)
            return 'the run did not reach %s (status %s)' % (wait, process.returncode)
        process.send_signal(sent)
        try:
            process.wait(timeout=patience.remaining())
        except subprocess.TimeoutExpired:
            stop(process)
            return 'the run went on after the signal'
    with open(os.path.join(work, 'run.log'), errors='replace') as log:
        text = log.read()
    problems = []
    if process.returncode != -sent:
        problems.append('status %s, expected death by signal %d' % (process.returncode, sent))
    if expected not in text:
        problems.append('the log lost "%s"' % expected)
    if 'interrupted (%s)' % signal.Signals(sent).name not in text:
        problems.append('no interruption line')
    if problems:
        problems.append('log: ' + text[-400:])
    return '; '.join(problems)


def main():
    mode, work, wait, name = sys.argv[1:5]
    sent = getattr(signal, 'SIG' + name)
    command = sys.argv[sys.argv.index('--') + 1:]
    if mode == 'loop':
        problem = run_loop(work, wait, sent, command)
    else:
        problem = run_logged(work, wait, sent, sys.argv[5], command)
    if problem:
        sys.exit('%s, SIG%s: %s' % (mode, name, problem))
    print('%s, SIG%s: as required' % (mode, name))


if __name__ == '__main__':
    main()
