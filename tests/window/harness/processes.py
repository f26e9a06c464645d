"""The processes the harness starts: each in a process group of its own, stopped with whatever
it spawned into it."""

import os
import resource
import shutil
import signal
import subprocess


# The tests' folder: the helper programs (xclient.py, drag_source.py) and pages/ sit there.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _no_core():
    # The fatal paths abort on purpose; a core file per run helps nobody.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def _stop_group(proc, grace=3.0):
    """Ends a process we started in its own process group, and whatever it spawned into it."""
    if proc is None:
        return
    # SIGKILL follows even when the leader is gone: its children may still be in the group.
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass


def descendants(pid):
    """Every process below `pid` (the engine's web processes sit below a sandbox launcher)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # comm is in parentheses and may hold spaces; the parent pid follows the state after it
        fields = stat[stat.rindex(")") + 2:].split()
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        children.setdefault(int(fields[1]), []).append((int(entry), comm))
    found, todo = [], [pid]
    while todo:
        for child, comm in children.get(todo.pop(), []):
            found.append((child, comm))
            todo.append(child)
    return found


def describe_status(code):
    if code is None:
        return "still running"
    if code < 0:
        return "signal %s" % signal.Signals(-code).name
    return "exit status %d" % code


def _remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
    return not os.path.exists(path)
