"""How long an end-to-end helper waits for a state.

The script that starts a helper sets E2E_DEADLINE (seconds since the epoch: its CTest entry's
limit less a minute, so that a wait that gives up can still say what it waited for); a helper
run alone reads its entry's limit from E2E_TIMEOUT the same way.
"""
import os
import time

DEADLINE = float(os.environ.get('E2E_DEADLINE') or
                 time.time() + float(os.environ.get('E2E_TIMEOUT', '1200')) - 60)


def remaining():
    """Seconds left until the deadline (at least 1)."""
    return max(1.0, DEADLINE - time.time())


def wait_until(predicate, interval=0.01):
    """Polls predicate until it is true (True) or the deadline has passed (False)."""
    while not predicate():
        if time.time() >= DEADLINE:
            return False
        time.sleep(interval)
    return True


def wait_while_running(state, process, interval=0.01):
    """Polls state until it is true or the process has ended or the deadline has passed; whether
    the state was reached."""
    wait_until(lambda: state() or process.poll() is not None, interval)
    return bool(state())
