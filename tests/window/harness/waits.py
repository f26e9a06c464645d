"""Waits. Every wait of the harness is deadline_poll: a condition polled against a deadline, with
an optional check that ends it early. Nothing sleeps for a fixed time to "let things settle"."""

import os
import select
import time


def deadline_poll(condition, timeout, interval=0.05, alive=None, pause=time.sleep):
    """Calls condition() until it returns something truthy or the deadline passes; returns its
    last value. alive() may raise to stop early (a process that died will never satisfy the
    condition). Between calls it waits up to `interval` seconds through pause(seconds): a sleep,
    or a wait that ends as soon as something happens (a Condition's wait, a select on a pipe)."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if alive is not None:
            alive()
        left = end - time.monotonic()
        if left <= 0:
            return value
        pause(min(interval, left))


def wait_steady(read, want, timeout, hold, alive=None):
    """Reads until the reading's summary() matches `want` (a dict of summary keys) and still
    matches `hold` seconds later: the window manager may put back an old size after a mode
    change, and a single matching reading would not show that. Returns the last reading; raises
    AssertionError with every distinct summary seen when it never settles."""
    history = []
    last = None
    matched_since = None

    def settled():
        nonlocal last, matched_since
        if alive is not None:
            alive()
        last = read()
        summary = last.summary()
        if not history or history[-1][1] != summary:
            history.append((round(time.monotonic(), 2), summary))
        if not all(summary[k] == v for k, v in want.items()):
            matched_since = None
            return False
        now = time.monotonic()
        matched_since = matched_since or now
        return now - matched_since >= hold

    if not deadline_poll(settled, timeout):
        raise AssertionError("window never settled at %s; last %r; readings %s"
                             % (want, last, history))
    return last


def read_line(pipe, timeout):
    """The first line a child writes to `pipe` (a file object or a descriptor), without its
    newline: None when `timeout` passes first; what came before the end when the pipe closes
    first ("" for nothing). Read a byte at a time, so nothing after the line is taken from
    whoever reads the pipe next."""
    fd = pipe if isinstance(pipe, int) else pipe.fileno()
    line = bytearray()

    def complete():
        while select.select([fd], [], [], 0)[0]:
            byte = os.read(fd, 1)
            if byte in (b"", b"\n"):
                return True
            line.extend(byte)
        return False

    if not deadline_poll(complete, timeout, interval=timeout,
                         pause=lambda seconds: select.select([fd], [], [], seconds)):
        return None
    return line.decode("utf-8", "replace")


def when_free(make, timeout, interval=0.2, busy=lambda error: True):
    """make() until it no longer fails with an OSError that busy(error) says is worth waiting
    out (a port another test run on this machine still holds); the last error is raised when
    the time runs out."""
    error = None

    def made():
        nonlocal error
        try:
            return (make(),)
        except OSError as failure:
            if not busy(failure):
                raise
            error = failure
            return None

    result = deadline_poll(made, timeout, interval)
    if result is None:
        raise error
    return result[0]
