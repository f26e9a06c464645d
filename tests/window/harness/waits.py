"""Waits: a condition polled against a deadline. Nothing in the harness sleeps for a fixed time
to "let things settle"."""

import time


def deadline_poll(condition, timeout, interval=0.05, alive=None):
    """Calls condition() until it returns something truthy or the deadline passes.
    alive() may raise to stop early (a process that died will never satisfy the condition)."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if alive is not None:
            alive()
        if time.monotonic() >= end:
            return value
        time.sleep(interval)
