#!/usr/bin/env python3
"""How many processes of a module outlive runvane when the module's keeper is killed and
runvane itself is killed (SIGKILL) a moment later.

    bench/runvane_keeper_death.py RUNVANE [--trials N] [--delays MS,MS,...]

RUNVANE is a built runvane program (build/runvane/runvane). Each trial installs a copy of it
beside a module program "segmira.exec" (a shell script) that starts two workers in the
background, one ignoring SIGTERM and one not, and waits for them. Once the workers run, the
keeper (the script's parent) is killed with SIGKILL, then runvane after the delay. This script is
a child subreaper, so whatever outlives runvane comes to it instead of init: after runvane has
been reaped (and a settling pause for the kills in flight) the processes still alive below it are
counted as outliving, then killed. Not run by CI: the counts depend on the machine's timing.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
SETTLE_S = 0.2

MODULE_SCRIPT = """#!/bin/sh
echo $PPID > "{work}/keeper-pid"
(trap '' TERM; exec sleep 1000) &
sleep 1000 &
echo started > "{work}/started.part"
mv "{work}/started.part" "{work}/started"
wait
"""


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("runvane_keeper_death: cannot become a child subreaper")


def children_alive():
    """The processes below this one that are alive (zombies are reaped on the way)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            break
    alive = []
    task_dir = "/proc/self/task"
    for task in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, task, "children")) as children:
                alive += [int(pid) for pid in children.read().split()]
        except OSError:
            pass
    return alive


def descendants(pids):
    """The processes below the given ones, found through the children lists."""
    found = list(pids)
    for pid in found:
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as children:
                    found += [int(child) for child in children.read().split()]
        except OSError:
            pass
    return found


def kill_and_reap(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for pid in pids:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def set_up(runvane, root):
    work = os.path.join(root, "work")
    for folder in ("bin", "test", "out", "tmp", "model", "work"):
        os.makedirs(os.path.join(root, folder))
    shutil.copy2(runvane, os.path.join(root, "bin", "runvane"))
    module = os.path.join(root, "bin", "segmira.exec")
    with open(module, "w") as script:
        script.write(MODULE_SCRIPT.format(work=work))
    os.chmod(module, 0o755)
    with open(os.path.join(root, "bin", "config.txt"), "w") as config:
        config.write(os.path.join(root, "model") + "\nSEGMIRA 1 .\n")
    for suffix in ("img", "hdr"):
        with open(os.path.join(root, "test", "v." + suffix), "wb") as volume:
            volume.write(b"\0" * 16)
    return work


def one_trial(runvane, delay_ms):
    """The number of processes that outlived runvane."""
    root = tempfile.mkdtemp(prefix="runvane-keeper-death.")
    try:
        work = set_up(runvane, root)
        program = subprocess.Popen(
            [os.path.join(root, "bin", "runvane"), "config.txt", os.path.join(root, "test"),
             os.path.join(root, "out"), os.path.join(root, "tmp")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(work, "started")):
            if time.monotonic() > deadline or program.poll() is not None:
                raise RuntimeError("the module never started")
            time.sleep(0.005)
        with open(os.path.join(work, "keeper-pid")) as keeper_file:
            keeper = int(keeper_file.read())
        os.kill(keeper, signal.SIGKILL)
        if delay_ms > 0:
            time.sleep(delay_ms / 1000.0)
        program.kill()
        program.wait()
        time.sleep(SETTLE_S)
        left = descendants(children_alive())
        kill_and_reap(left)
        return len(left)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runvane")
    parser.add_argument("--trials", type=int, default=20)
    parser.add_argument("--delays", default="0,1,2,5,10,20,50,100,500,1000")
    args = parser.parse_args()
    become_subreaper()
    print("delay_ms  trials  processes_outliving  trials_with_any")
    for delay in [float(d) for d in args.delays.split(",")]:
        counts = [one_trial(os.path.abspath(args.runvane), delay) for _ in range(args.trials)]
        print(f"{delay:8g}  {args.trials:6d}  {sum(counts):19d}  "
              f"{sum(1 for c in counts if c > 0):15d}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
