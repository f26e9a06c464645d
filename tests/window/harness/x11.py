"""X state read with xprop and xwininfo only, the way a user's tools would see it; input through
XTest (xdotool) and the X helper programs beside the tests (xclient.py, drag_source.py)."""

import os
import re
import subprocess
import sys
import threading
import time

from .processes import HERE, _stop_group
from .waits import deadline_poll, read_line


def x_env(display):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "LANG": "C.UTF-8"}


def run_x(display, args, check=True):
    """Runs an X utility (xprop, xwininfo) against `display`; returns its stdout."""
    result = subprocess.run(args, env=x_env(display), capture_output=True, text=True, timeout=20)
    if check and result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


class FakeWindow:
    """A plain X client window (xclient.py fake) that obeys lines on stdin: see xclient.py."""

    def __init__(self, display, title="Tavro"):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "xclient.py"), "fake", title],
            env=x_env(display), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            start_new_session=True)
        self.wid = self.proc.stdout.readline().strip()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "ok"

    def quit(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        return self.proc.wait(timeout=10)

    def stop(self):
        _stop_group(self.proc)
        for pipe in (self.proc.stdin, self.proc.stdout):
            if not pipe.closed:
                pipe.close()


_PROP_LINE = re.compile(r"^([A-Za-z0-9_]+)(?:\([A-Za-z0-9_]+\))?(:| =)\s?(.*)$")


def parse_xprop(text):
    """Parses `xprop -notype` output into {name: value}.
    Values: a list of the comma-separated items for `NAME = a, b`; for the multi-line forms
    (`NAME:` followed by tab-indented lines) the list of those lines; absent properties
    ("NAME:  not found.") are left out."""
    props = {}
    current = None
    for line in text.splitlines():
        if line.startswith("\t") and current is not None:
            props[current].append(line.strip())
            continue
        match = _PROP_LINE.match(line)
        if not match:
            current = None
            continue
        name, sep, rest = match.groups()
        rest = rest.strip()
        current = None
        if sep == ":":
            if rest in ("not found.", "no such atom on any window."):
                continue
            if rest.startswith("window id # "):
                props[name] = [w.strip() for w in rest[len("window id # "):].split(",")]
            elif rest == "":
                props[name] = []
                current = name
            else:
                props[name] = [rest]
        else:
            props[name] = [] if rest == "" else _split_values(rest)
    return props


def _split_values(text):
    values, item, quoted, escaped = [], "", False, False
    for ch in text:
        if escaped:
            item += ch
            escaped = False
        elif ch == "\\" and quoted:
            item += ch
            escaped = True
        elif ch == '"':
            quoted = not quoted
            item += ch
        elif ch == "," and not quoted:
            values.append(item.strip())
            item = ""
        else:
            item += ch
    values.append(item.strip())
    return [v[1:-1] if len(v) >= 2 and v[0] == v[-1] == '"' else v for v in values]


def parse_xwininfo(text):
    info = {}
    for line in text.splitlines():
        line = line.strip()
        for key, name in (("Width:", "width"), ("Height:", "height"),
                          ("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y")):
            if line.startswith(key):
                info[name] = int(line[len(key):].strip())
        if line.startswith("Map State:"):
            info["map_state"] = line[len("Map State:"):].strip()
    return info


def parse_min_size(hint_lines):
    for line in hint_lines or []:
        match = re.match(r"program specified minimum size: (\d+) by (\d+)", line)
        if match:
            return int(match.group(1)), int(match.group(2))
    return None


class WindowState:
    """One reading of a top-level window: what a user's tools say about it."""

    def __init__(self, display, wid):
        props = parse_xprop(run_x(display, [
            "xprop", "-id", wid, "-notype", "_NET_WM_STATE", "_NET_FRAME_EXTENTS",
            "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS", "_NET_WM_NAME", "WM_CLASS", "_NET_WM_PID"]))
        geometry = parse_xwininfo(run_x(display, ["xwininfo", "-id", wid]))
        self.wid = wid
        self.states = set(props.get("_NET_WM_STATE", []))
        extents = props.get("_NET_FRAME_EXTENTS")
        self.frame_extents = tuple(int(v) for v in extents) if extents else None
        motif = props.get("_MOTIF_WM_HINTS")
        self.motif = [int(v, 0) for v in motif] if motif else None
        self.min_size = parse_min_size(props.get("WM_NORMAL_HINTS"))
        self.title = (props.get("_NET_WM_NAME") or [None])[0]
        self.wm_class = props.get("WM_CLASS")
        self.size = (geometry.get("width"), geometry.get("height"))
        self.position = (geometry.get("x"), geometry.get("y"))
        self.mapped = geometry.get("map_state") == "IsViewable"

    @property
    def fullscreen(self):
        return "_NET_WM_STATE_FULLSCREEN" in self.states

    @property
    def maximized(self):
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= self.states

    @property
    def framed(self):
        """A title bar is drawn: the WM reports a top frame extent (left, right, top, bottom)."""
        return bool(self.frame_extents) and self.frame_extents[2] > 0

    @property
    def motif_undecorated(self):
        # _MOTIF_WM_HINTS: flags, functions, decorations, ...; flag bit 1 = decorations valid
        return bool(self.motif) and bool(self.motif[0] & 2) and self.motif[2] == 0

    def summary(self):
        return {"fullscreen": self.fullscreen, "framed": self.framed, "size": self.size}

    def __repr__(self):
        return ("WindowState(size=%s, pos=%s, states=%s, extents=%s, motif=%s, min=%s, title=%r)"
                % (self.size, self.position, sorted(self.states), self.frame_extents, self.motif,
                   self.min_size, self.title))


def client_list(display):
    props = parse_xprop(run_x(display, ["xprop", "-root", "-notype", "_NET_CLIENT_LIST"],
                              check=False))
    return props.get("_NET_CLIENT_LIST", [])


def find_client(display, pid=None, title=None):
    """The managed window whose _NET_WM_PID is `pid` or whose title is `title`."""
    for wid in client_list(display):
        props = parse_xprop(run_x(display, ["xprop", "-id", wid, "-notype", "_NET_WM_PID",
                                            "_NET_WM_NAME"], check=False))
        if pid is not None and props.get("_NET_WM_PID") == [str(pid)]:
            return wid
        if title is not None and props.get("_NET_WM_NAME") == [title]:
            return wid
    return None


class MapWatcher:
    """Records every window mapped on the display from now on (see xclient.py watch)."""

    def __init__(self, display):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "xclient.py"), "watch"],
                                     env=x_env(display), stdout=subprocess.PIPE, text=True,
                                     start_new_session=True)
        if (read_line(self.proc.stdout, 20) or "").strip() != "ready":
            self.stop()
            raise RuntimeError("map watcher did not start")
        self.mapped = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("map "):
                self.mapped.append(line.split()[1])

    def seen(self):
        """The windows mapped so far, while still watching."""
        return list(self.mapped)

    def maps(self):
        """Stops watching; every window mapped since the start."""
        self.stop()
        return list(self.mapped)

    def stop(self):
        _stop_group(self.proc)
        if hasattr(self, "reader"):
            self.reader.join(timeout=5)
        self.proc.stdout.close()


def xdotool(display, *args):
    """Keyboard and pointer input through XTest, as a user's devices would give it."""
    subprocess.run(["xdotool", *args], env=x_env(display), check=True, timeout=20,
                   capture_output=True)


class DragSource:
    """drag_source.py on the test display: a GTK window that hands out one drag's content (files,
    URIs or text) to whoever drags from it, as another program on the desktop would. The test
    drags with the pointer (drag()). GTK through python3-gi: run the test under Debian's python3."""

    def __init__(self, workdir, display, bus, title, kind, items):
        self.display = display
        self.ends = []
        self.log = open(os.path.join(workdir, "drag-source-%s.log" % kind), "wb")
        env = x_env(display)
        env.update({"DBUS_SESSION_BUS_ADDRESS": bus, "GSK_RENDERER": "cairo",
                    "HOME": workdir, "XDG_RUNTIME_DIR": workdir})
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "drag_source.py"), title, kind, *items],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True,
            start_new_session=True)
        if (read_line(self.proc.stdout, 20) or "").strip() != "ready":
            self.stop()
            raise RuntimeError("the drag source did not start (see %s)" % self.log.name)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wid = deadline_poll(lambda: find_client(display, title=title), 20, interval=0.1)
        if not self.wid:
            self.stop()
            raise RuntimeError("the drag source's window was not managed")

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("end "):
                self.ends.append(line.split()[1])

    def move_to(self, x, y):
        """Puts the window's frame at (x, y) of the screen; returns the centre of its contents."""
        xdotool(self.display, "windowmove", "--sync", self.wid, str(x), str(y))

        def moved():
            # The contents sit inside the window manager's frame, a title bar's height lower.
            state = WindowState(self.display, self.wid)
            near = 0 <= state.position[0] - x < 50 and 0 <= state.position[1] - y < 100
            return state if near else None

        state = deadline_poll(moved, 10)
        if not state:
            raise RuntimeError("the drag source did not move to %d,%d: %r"
                               % (x, y, WindowState(self.display, self.wid)))
        return (state.position[0] + state.size[0] // 2, state.position[1] + state.size[1] // 2)

    def press_and_drag(self, start, to, steps=12):
        """Presses the left button at `start` (on this window) and moves to `to` in steps, as a
        hand would; the button stays down (release())."""
        xdotool(self.display, "mousemove", "--sync", str(start[0]), str(start[1]))
        xdotool(self.display, "mousedown", "1")
        self.move(start, to, steps)

    def move(self, start, to, steps=12):
        for i in range(1, steps + 1):
            x = start[0] + (to[0] - start[0]) * i // steps
            y = start[1] + (to[1] - start[1]) * i // steps
            xdotool(self.display, "mousemove", str(x), str(y))
            time.sleep(0.03)  # a hand's pace: each step is a motion of its own

    def release(self):
        xdotool(self.display, "mouseup", "1")

    def wait_end(self, count=1, timeout=10):
        if not deadline_poll(lambda: len(self.ends) >= count, timeout):
            raise AssertionError("the drag never ended (ends so far: %r)" % self.ends)
        return self.ends[count - 1]

    def stop(self):
        if self.proc.stdin:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        _stop_group(self.proc)
        if hasattr(self, "reader"):
            self.reader.join(timeout=5)
        self.proc.stdout.close()
        self.log.close()


def clipboard_text(display):
    """The CLIPBOARD selection as text; "" when nobody owns it."""
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=x_env(display),
                            capture_output=True, timeout=20)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""


def mean_brightness(display, wid):
    """A screenshot of the window's contents: its mean brightness, 0 (black) to 1 (white)."""
    shot = subprocess.run(["xwd", "-silent", "-id", wid], env=x_env(display),
                          capture_output=True, check=True, timeout=20)
    gray = subprocess.run(["convert", "xwd:-", "-colorspace", "Gray", "-format", "%[fx:mean]",
                           "info:"], input=shot.stdout, capture_output=True, check=True,
                          timeout=20)
    return float(gray.stdout.decode().strip())
