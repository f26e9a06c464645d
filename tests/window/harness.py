"""Harness for the real-window tests: the real tavro-desktop under Xvfb + openbox.

Every piece is started by the test that needs it and stopped by it, failures included:
  XServer       Xvfb on a display it picks itself (-displayfd)
  WindowManager openbox; ready once it owns _NET_SUPPORTING_WM_CHECK
  SessionBus    a private dbus-daemon, so the engine finds a session bus (and no desktop's)
  XSettings     an XSETTINGS daemon (xsettingsd) for classes that set `xsettings`: the desktop's
                theme and scale, changed while the shell runs
  PageServer    a loopback HTTP server: serves the test pages, hands the driver page its steps
                (GET /next) and collects what the pages post back (POST /result)
  Shell         one run of the program, in its own process group, with private XDG directories
X state is read with xprop and xwininfo only, the way a user's tools would see it.
Waits poll a condition against a deadline; nothing sleeps for a fixed time to "let things settle"
(a window state must only hold for a moment before it counts: see wait_window_state).

Run one group by hand from this folder:
  TAVRO_DESKTOP_BIN=../../build/dev/src/shell/tavro-desktop python3 -m unittest -v test_modes
TAVRO_KEEP_TEST_DIRS=1 keeps the scratch folders (logs, the shell's stderr, profiles).
"""

import functools
import http.server
import itertools
import json
import os
import random
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")

SCREEN = (2880, 1800)  # larger than every allowed window size with its frame, also at scale 2
USER_AGENT = "TavroDesktop/0.1 (linux)"
IDENTIFIER = "com.fennickworks.tavro"
MIN_INNER = (960, 600)

# The settings file the shell writes at first start: the defaults in the written form, 84 bytes.
DEFAULT_SETTINGS_FILE = (b'{\n  "display": {\n    "width": 1280,\n    "height": 800,\n'
                         b'    "mode": "windowed"\n  }\n}\n')


def written_form(width, height, mode):
    return ('{\n  "display": {\n    "width": %d,\n    "height": %d,\n    "mode": %s\n  }\n}\n'
            % (width, height, json.dumps(mode, ensure_ascii=False))).encode()


def page_form(width, height, mode):
    return {"display": {"width": width, "height": height, "mode": mode}}


def shell_binary():
    path = os.environ.get("TAVRO_DESKTOP_BIN")
    if not path:
        path = os.path.join(HERE, "..", "..", "build", "dev", "src", "shell", "tavro-desktop")
    return os.path.abspath(path)


def have_shell_binary():
    return os.access(shell_binary(), os.X_OK)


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


# ---- X server, window manager, session bus -------------------------------------------------------

class XServer:
    """Xvfb on a display number of its own. The number is picked at random above 100 rather than
    by Xvfb (which takes the lowest free one): runs in other network namespaces share /tmp, and
    two servers that both took :0 (once one of them has lost its lock file) remove each other's
    socket file, after which the engine's sandboxed web process cannot open the display."""

    def __init__(self, workdir, size=SCREEN):
        self.size = size
        self.proc = None
        self.log = open(os.path.join(workdir, "xvfb.log"), "wb")
        try:
            for _ in range(10):
                number = self._start(random.randrange(100, 5000))
                if number is not None:
                    break
            else:
                raise RuntimeError("Xvfb found no free display (see %s)" % self.log.name)
        except BaseException:
            self.stop()
            raise
        self.display = ":" + number

    def _start(self, number):
        """Starts Xvfb on :number; its display number once it is ready, None if it exited (the
        display was taken)."""
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % self.size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=self.log, stderr=self.log, start_new_session=True)
        os.close(write_end)
        reported = b""
        end = time.monotonic() + 20
        try:
            while not reported.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
                if not ready:
                    raise RuntimeError("Xvfb did not report a display number")
                chunk = os.read(read_end, 32)
                if not chunk:
                    _stop_group(self.proc)
                    return None
                reported += chunk
        finally:
            os.close(read_end)
        return reported.decode().strip()

    def env(self):
        return {"DISPLAY": self.display}

    def stop(self):
        _stop_group(self.proc)
        self.log.close()


def x_env(display):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "LANG": "C.UTF-8"}


def run_x(display, args, check=True):
    """Runs an X utility (xprop, xwininfo) against `display`; returns its stdout."""
    result = subprocess.run(args, env=x_env(display), capture_output=True, text=True, timeout=20)
    if check and result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


class _XDaemon:
    """A program that serves an X display (window manager, settings daemon): started in a
    process group of its own with its output in <name>.log, ready once `ready()` holds."""

    name = None  # the program, also its log's name

    def _start(self, workdir, display, argv, ready, not_ready, interval=0.05):
        self.display = display
        self.log = open(os.path.join(workdir, self.name + ".log"), "wb")
        self.proc = subprocess.Popen(argv, env=x_env(display), stdout=self.log,
                                     stderr=self.log, start_new_session=True)
        if not deadline_poll(ready, 20, interval=interval, alive=self._alive):
            self.stop()
            raise RuntimeError("%s %s" % (self.name, not_ready))

    def _alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError("%s exited with %s" % (self.name, self.proc.returncode))

    def stop(self):
        _stop_group(self.proc)
        self.log.close()


class WindowManager(_XDaemon):
    name = "openbox"

    def __init__(self, workdir, display):
        self._start(workdir, display, ["openbox", "--sm-disable"], self._owns_check,
                    "did not take over the screen")

    def _owns_check(self):
        # EWMH: the WM sets _NET_SUPPORTING_WM_CHECK on the root to a window that carries the
        # same property pointing at itself. Both present means the WM is up.
        root = parse_xprop(run_x(self.display, ["xprop", "-root", "-notype",
                                                "_NET_SUPPORTING_WM_CHECK"], check=False))
        check = root.get("_NET_SUPPORTING_WM_CHECK")
        if not check:
            return False
        own = parse_xprop(run_x(self.display, ["xprop", "-id", check[0], "-notype",
                                               "_NET_SUPPORTING_WM_CHECK"], check=False))
        return own.get("_NET_SUPPORTING_WM_CHECK") == check


class SessionBus:
    """A private session bus. Without one the web process looks for the desktop's accessibility
    bus and warns on stderr; with one it starts (by activation) an accessibility bus of its own.
    Services it starts inherit this environment: private directories, or they would put their
    sockets under the real home and collide with every other bus on the machine."""

    def __init__(self, workdir):
        # Socket directories stay short: a socket path is limited to 108 bytes.
        self.socket_dir = tempfile.mkdtemp(prefix="tavro-bus-")
        self.runtime = tempfile.mkdtemp(prefix="tavro-bus-rt-")
        home = tempfile.mkdtemp(prefix="bus-home-", dir=workdir)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": self.runtime}
        for key, name in (("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_DATA_HOME", "data")):
            env[key] = os.path.join(home, name)
            os.makedirs(env[key], mode=0o700)
        self.log = open(os.path.join(workdir, "dbus.log"), "wb")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             "--address=unix:dir=" + self.socket_dir],
            stdout=subprocess.PIPE, stderr=self.log, start_new_session=True, env=env)
        ready, _, _ = select.select([self.proc.stdout], [], [], 20)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line:
            self.stop()
            raise RuntimeError("dbus-daemon gave no address")
        self.address = line

    def stop(self):
        # The bus's process group holds what it activated (the accessibility bus launcher).
        _stop_group(self.proc)
        if self.proc.stdout:
            self.proc.stdout.close()
        self.log.close()
        # An activated service (the document portal mounts "doc" here) may still be exiting
        # after its bus: try again until the directories are gone.
        for path in (self.socket_dir, self.runtime):
            deadline_poll(lambda: _remove_tree(path), 5, interval=0.1)


class XSettings(_XDaemon):
    """xsettingsd on an X display: the settings a desktop hands its programs (GTK follows
    Net/ThemeName, and Gdk/WindowScalingFactor when GDK_SCALE is not set). set() rewrites its
    file and sends SIGHUP, on which it reads the file again and tells every client."""

    name = "xsettingsd"

    def __init__(self, workdir, display, settings):
        self.path = os.path.join(workdir, "xsettingsd.conf")
        self.settings = {}
        self._write(settings)
        self._start(workdir, display, ["xsettingsd", "--config", self.path],
                    self._owns_selection, "did not take the XSETTINGS selection", interval=0.1)

    def _owns_selection(self):
        out = subprocess.run([sys.executable, os.path.join(HERE, "xclient.py"), "owner",
                              "_XSETTINGS_S0"], env=x_env(self.display), capture_output=True,
                             text=True, timeout=20).stdout.strip()
        return out not in ("", "0x0")

    def _write(self, settings):
        """settings: {name: int or str}; strings are written quoted."""
        self.settings.update(settings)
        with open(self.path, "w") as f:
            for name, value in sorted(self.settings.items()):
                f.write("%s %s\n" % (name, json.dumps(value) if isinstance(value, str) else value))

    def set(self, **settings):
        """set(**{"Net/ThemeName": "Adwaita-dark"})"""
        self._write(settings)
        self._alive()
        self.proc.send_signal(signal.SIGHUP)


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


class Compositor:
    """Weston on its headless backend: a Wayland display with one output of `size` (logical
    pixels, times `scale` in device pixels) and no input devices. Its socket lives in a runtime
    directory of its own, which the shell must use as its XDG_RUNTIME_DIR: the engine's sandbox
    binds $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY into the web process, and every socket path there
    must fit sun_path (108 bytes), hence a short folder under /tmp."""

    SOCKET = "wayland-tavro"
    # No panel (fullscreen and maximised windows then get the whole output), no screen lock,
    # no on-screen keyboard client.
    CONFIG = "[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n[input-method]\npath=\n"

    def __init__(self, workdir, size=SCREEN, scale=1):
        self.size = size
        self.scale = scale
        self.runtime = tempfile.mkdtemp(prefix="tavro-wl-")
        self.socket = os.path.join(self.runtime, self.SOCKET)
        config = os.path.join(workdir, "weston.ini")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        self.log_path = os.path.join(workdir, "weston.log")
        self.log = open(self.log_path, "wb")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "HOME": workdir}
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--width=%d" % size[0],
             "--height=%d" % size[1], "--scale=%d" % scale, "--socket=" + self.SOCKET,
             "--config=" + config, "--log=" + self.log_path],
            env=env, stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL,
            start_new_session=True)
        try:
            self.globals = deadline_poll(self._globals, 20, interval=0.1, alive=self._alive)
            if not self.globals:
                raise RuntimeError("weston did not come up (see %s)" % self.log_path)
        except BaseException:
            self.stop()
            raise

    def _alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError("weston exited with %s (see %s)"
                               % (self.proc.returncode, self.log_path))

    def _globals(self):
        # Up once a client gets the output and the shell's window manager interface.
        try:
            names = wayland_globals(self.socket)
        except OSError:
            return None
        return names if {"wl_output", "xdg_wm_base"} <= set(names) else None

    @property
    def device_size(self):
        return (self.size[0] * self.scale, self.size[1] * self.scale)

    def env(self):
        return {"WAYLAND_DISPLAY": self.SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "GDK_BACKEND": "wayland"}

    def stop(self):
        _stop_group(self.proc)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def wayland_globals(path, timeout=5):
    """The interface names a Wayland display at socket `path` announces, read with the wire
    protocol itself: wl_display.get_registry, then wl_display.sync, whose callback's `done`
    comes after every global has been announced."""
    import socket
    import struct
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        # Messages: object id, then size << 16 | opcode, then arguments; new ids 2 and 3.
        s.sendall(struct.pack("<6I", 1, (12 << 16) | 1, 2, 1, (12 << 16) | 0, 3))
        buf, names = b"", []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                raise ConnectionError("the compositor closed the connection")
            buf += chunk
            while len(buf) >= 8:
                obj, word = struct.unpack_from("<2I", buf)
                size, opcode = word >> 16, word & 0xFFFF
                if size < 8 or len(buf) < size:
                    break
                body, buf = buf[8:size], buf[size:]
                if obj == 2 and opcode == 0:  # wl_registry.global(name, interface, version)
                    length = struct.unpack_from("<I", body, 4)[0]
                    names.append(body[8:8 + length - 1].decode())
                elif obj == 3 and opcode == 0:  # wl_callback.done
                    return names


def _remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
    return not os.path.exists(path)


# ---- Wine: the Windows program and its tests --------------------------------------------------

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"


class WinePrefix:
    """A private Wine prefix: one per test run, under the build directory, booted once and shared
    by that run's tests. Its wineserver is stopped by stop(). Mono and Gecko are left out (no
    download prompts, a fast first boot); nothing the tests run needs .NET or the HTML engine."""

    def __init__(self, path):
        self.path = os.path.abspath(path)

    def env(self, display=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "HOME": os.environ.get("HOME", "/root"),
               "WINEPREFIX": self.path, "WINEARCH": "win64", "WINEDEBUG": "-all",
               "WINEDLLOVERRIDES": "mscoree,mshtml="}
        if display:
            env["DISPLAY"] = display
        return env

    def booted(self):
        return os.path.exists(os.path.join(self.path, "system.reg"))

    def boot(self):
        """A fresh prefix: the old one (if any) is stopped and removed first."""
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)
        subprocess.run([WINE, "wineboot", "--init"], env=self.env(), check=True, timeout=300,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # The registry reaches disk only when the server has written it out.
        subprocess.run([WINESERVER, "-w"], env=self.env(), timeout=120)

    def set_dpi(self, dpi, display=None):
        """The display scale Wine reports to every program of this prefix (96 = 100 %)."""
        self.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", str(dpi), "/f", display=display)

    def reg(self, *args, display=None):
        """Runs Wine's reg. On a display: the first program of a wineserver session starts the
        session's desktop on that program's display, and the monitors of every later program
        are that desktop's (a desktop started without a display has one 1024 x 768 monitor)."""
        subprocess.run([WINE, "reg", *args], env=self.env(display), check=True, timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def unix_path(self, *parts):
        """A folder of the prefix's C: drive, e.g. unix_path("users", user, "AppData")."""
        return os.path.join(self.path, "drive_c", *parts)

    def user_dir(self):
        users = os.path.join(self.path, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        return os.path.join(users, names[0])

    def popen(self, args, display=None, extra_env=None, **kwargs):
        env = self.env(display)
        env.update(extra_env or {})
        return subprocess.Popen([WINE, *args], env=env, **kwargs)

    def stop(self):
        if os.path.isdir(self.path):
            subprocess.run([WINESERVER, "-k"], env=self.env(), timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- reading X state -------------------------------------------------------------------------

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
        ready, _, _ = select.select([self.proc.stdout], [], [], 20)
        if not ready or self.proc.stdout.readline().strip() != "ready":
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


# ---- input, and what the window shows -------------------------------------------------------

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
        ready, _, _ = select.select([self.proc.stdout], [], [], 20)
        if not ready or self.proc.stdout.readline().strip() != "ready":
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


# ---- loopback HTTP server with the page driver ------------------------------------------------

class _QuietServer(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A page that goes away mid-answer (the shell quit or was stopped) is expected.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class PageServer:
    """Serves fixed pages on 127.0.0.1:port ({path: (content type, body[, [(header, value)]])})
    and runs the driver protocol:
      GET  /next    long poll: the next step {"id": n, "js": "..."} or {"id": null} after a while
      POST /result  a page's report, JSON with an "id" (a step's number, "hello", "frame", ...)
    Every request is logged with its headers (the user agent the engine sends, cookies)."""

    LONG_POLL = 10.0

    def __init__(self, port, routes=None):
        self.port = port
        self.origin = "http://127.0.0.1:%d" % port
        self.routes = dict(routes or {})
        self.requests = []
        self.results = {}
        self.hellos = []
        self.steps = []
        self.stopping = False
        self.next_id = 1
        self.alive = None  # set to a shell's alive(): waits end early when it has died
        self.cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _log(self):
                with server.cond:
                    server.requests.append({"method": self.command, "path": self.path,
                                            "headers": dict(self.headers.items())})

            def _send(self, status, body, content_type="text/plain", extra=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def do_GET(self):
                self._log()
                path = urllib.parse.urlsplit(self.path).path
                if path == "/next":
                    query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                    step = server._take_step(query.get("page", [""])[0])
                    self._send(200, json.dumps(step).encode(), "application/json")
                elif path in server.routes:
                    content_type, body, *headers = server.routes[path]
                    self._send(200, body, content_type, headers[0] if headers else ())
                else:
                    self._send(404, b"not here")

            def do_POST(self):
                self._log()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                if urllib.parse.urlsplit(self.path).path == "/result":
                    server._store(body)
                    self._send(204, b"")
                else:
                    self._send(404, b"not here")

        self.httpd = None
        end = time.monotonic() + 15
        while self.httpd is None:
            try:
                self.httpd = _QuietServer(("127.0.0.1", port), Handler)
            except OSError:
                # The port is shared with other test runs on this machine; wait for it briefly.
                if time.monotonic() > end:
                    raise RuntimeError("127.0.0.1:%d stays busy" % port)
                time.sleep(0.2)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        with self.cond:
            self.stopping = True  # releases waiting long polls
            self.cond.notify_all()
        self.httpd.shutdown()
        self.httpd.server_close()

    # -- page side
    def _take_step(self, page):
        # Steps are addressed to one page load, so a long poll left over from a page that has
        # gone (a stopped shell) can never swallow a step meant for its successor.
        with self.cond:
            end = time.monotonic() + self.LONG_POLL
            while True:
                if self.stopping:
                    return {"id": None}
                for i, step in enumerate(self.steps):
                    if step["page"] == page:
                        return self.steps.pop(i)
                left = end - time.monotonic()
                if left <= 0:
                    return {"id": None}
                self.cond.wait(left)

    def _store(self, body):
        try:
            report = json.loads(body.decode("utf-8"))
        except ValueError:
            report = {"id": "unparsable", "raw": body.decode("utf-8", "replace")}
        with self.cond:
            if report.get("id") == "hello":
                self.hellos.append(report)
            else:
                self.results[report.get("id")] = report
            self.cond.notify_all()

    # -- test side
    def wait(self, predicate, timeout, alive=None):
        alive = alive or self.alive
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                value = predicate()
                if value:
                    return value
                if alive is not None:
                    alive()
                left = end - time.monotonic()
                if left <= 0:
                    return value
                self.cond.wait(min(left, 0.2))

    def wait_hello(self, count=1, timeout=30, alive=None):
        got = self.wait(lambda: len(self.hellos) >= count, timeout, alive)
        if not got:
            raise AssertionError("no page on %s reported in within %ss" % (self.origin, timeout))
        return self.hellos[count - 1]

    def wait_result(self, key, timeout=20, alive=None):
        got = self.wait(lambda: key in self.results, timeout, alive)
        if not got:
            raise AssertionError("no result %r from a page on %s within %ss"
                                 % (key, self.origin, timeout))
        return self.results[key]

    def run(self, js, timeout=20, alive=None, wait=True):
        """Runs `js` as the body of an async function in the driver page; returns its report:
        {"ok": true, "value": ...} or {"ok": false, "error": ..., "errorType": ...}.
        With wait=False only hands the step out and returns its number."""
        with self.cond:
            if not self.hellos:
                raise AssertionError("no driver page has reported in on %s" % self.origin)
            step_id = self.next_id
            self.next_id += 1
            self.steps.append({"id": step_id, "js": js, "page": self.hellos[-1].get("page")})
            self.cond.notify_all()
        if not wait:
            return step_id
        return self.wait_result(step_id, timeout, alive)

    def invoke(self, command, args=None, timeout=20, alive=None, raw_args=None):
        """Calls window.__TAVRO__.invoke in the driver page. raw_args is JS source for the
        argument expression, for values JSON cannot carry (a Uint8Array)."""
        expr = raw_args if raw_args is not None else (
            "undefined" if args is None else json.dumps(args))
        return self.run("return await window.__TAVRO__.invoke(%s, %s);"
                        % (json.dumps(command), expr), timeout, alive)

    def requests_for(self, path):
        with self.cond:
            return [r for r in self.requests if urllib.parse.urlsplit(r["path"]).path == path]


def read_page(name):
    with open(os.path.join(PAGES, name), "rb") as f:
        return f.read()


def driver_routes():
    return {"/": ("text/html; charset=utf-8", read_page("driver.html"))}


# ---- the shell -------------------------------------------------------------------------------

class Profile:
    """The per-user directories one or more runs of the shell share."""

    def __init__(self, workdir):
        self.root = tempfile.mkdtemp(prefix="profile-", dir=workdir)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        self.cache = os.path.join(self.root, "cache")
        for path in (self.home, self.config, self.data, self.cache):
            os.makedirs(path)
        # Short on purpose: the engine puts its bus proxies' sockets here, and a socket path
        # longer than sun_path (108 bytes) is cut off, after which the proxies collide.
        self.runtime = tempfile.mkdtemp(prefix="tavro-rt-")

    def stop(self):
        shutil.rmtree(self.runtime, ignore_errors=True)

    @property
    def settings_path(self):
        return os.path.join(self.config, IDENTIFIER, "settings.json")

    def write_settings(self, content):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "wb") as f:
            f.write(content)

    def read_settings(self):
        try:
            with open(self.settings_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def env(self):
        return {"HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_CACHE_HOME": self.cache, "XDG_RUNTIME_DIR": self.runtime}


SANITIZER_VARIABLES = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")


class Shell:
    """One run of tavro-desktop. Its environment is built from scratch, so nothing of the
    machine's desktop (DISPLAY, session bus, a real profile) leaks in."""

    def __init__(self, workdir, profile, display=None, bus=None, url=None, binary=None,
                 extra_env=None, name="shell", display_env=None):
        self.display = display
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        # A sanitized shell's options (where its reports go) come from the test's environment.
        env.update({k: v for k, v in os.environ.items() if k in SANITIZER_VARIABLES})
        env.update(profile.env())
        if display:
            env["DISPLAY"] = display
        # A Wayland display: its socket's runtime directory replaces the profile's.
        env.update(display_env or {})
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus
        if url is not None:
            env["TAVRO_DESKTOP_URL"] = url
        env.update(extra_env or {})
        self.env = env
        self.binary = binary or shell_binary()
        self.stdout_path = os.path.join(workdir, name + ".stdout")
        self.stderr_path = os.path.join(workdir, name + ".stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([self.binary], env=env, stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL, cwd=profile.home,
                                         start_new_session=True, preexec_fn=_no_core)
        self.pid = self.proc.pid
        self.wid = None

    def alive(self):
        """Raises when the shell has ended; for waits that only a running shell can satisfy."""
        if self.proc.poll() is not None:
            raise AssertionError("tavro-desktop ended with %s; stderr:\n%s"
                                 % (describe_status(self.proc.returncode), self.stderr()))

    def window(self, timeout=30):
        """The shell's top-level window, found by its _NET_WM_PID among the managed clients."""
        if self.wid is None:
            self.wid = deadline_poll(lambda: find_client(self.display, pid=self.pid), timeout,
                                     interval=0.1, alive=self.alive)
            if not self.wid:
                raise AssertionError("no window of tavro-desktop appeared within %ss" % timeout)
        return self.wid

    def state(self):
        return WindowState(self.display, self.window())

    def close_window(self):
        """Closes the window as its title bar's close button would."""
        subprocess.run([sys.executable, os.path.join(HERE, "xclient.py"), "close", self.window()],
                       env=x_env(self.display), check=True, timeout=20)

    def click(self, x, y):
        """A left click at (x, y) of the window's client area, as a user's mouse gives it."""
        subprocess.run([sys.executable, os.path.join(HERE, "xclient.py"), "click", self.window(),
                        str(x), str(y)], env=x_env(self.display), check=True, timeout=20)

    def press(self, *keys):
        """Gives the window the keyboard focus and types `keys` (xdotool names: "ctrl+a")."""
        xdotool(self.display, "windowfocus", "--sync", self.window())
        xdotool(self.display, "key", "--delay", "50", *keys)

    def shown_text(self):
        """The text the window shows, as a user would take it: select all, copy, paste."""
        self.press("ctrl+a", "ctrl+c")
        return clipboard_text(self.display)

    def wait_shown_text(self, *parts, timeout=30):
        """Waits until the window shows a text holding every one of `parts`; returns it."""
        seen = []

        def has_all():
            text = self.shown_text()
            seen.append(text)
            return text if all(p in text for p in parts) else None

        text = deadline_poll(has_all, timeout, interval=0.3, alive=self.alive)
        if not text:
            raise AssertionError("the window never showed %r; last seen: %r"
                                 % (parts, seen[-1] if seen else None))
        return text

    def web_processes(self):
        """Pids of the engine's web processes working for this shell."""
        return [pid for pid, comm in descendants(self.pid) if comm.startswith("WebKitWebProces")]

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        _stop_group(self.proc)


def _stop_parts(parts):
    for part in reversed(parts):
        part.stop()
        if isinstance(part, Shell):
            text = part.stderr()
            if text:
                # ctest shows this only when a test fails; the no-warning test asserts on it.
                sys.stderr.write("---- %s ----\n%s\n" % (part.stderr_path, text))
    del parts[:]


def describe_status(code):
    if code is None:
        return "still running"
    if code < 0:
        return "signal %s" % signal.Signals(-code).name
    return "exit status %d" % code


# ---- test base -------------------------------------------------------------------------------

_shell_numbers = itertools.count(1)


class hybridmethod:
    """A method that binds to the instance when called on one, else to the class: the same
    helpers start things for one test or, from setUpClass, for the whole class."""

    def __init__(self, function):
        self.function = function

    def __get__(self, obj, owner):
        return functools.partial(self.function, obj if obj is not None else owner)


class WindowTestCase(unittest.TestCase):
    """Starts Xvfb, openbox and a session bus for the class (with display_server = "wayland":
    weston instead of Xvfb and openbox). Shells and servers started from setUpClass live for the
    class; those started in a test are stopped when the test ends."""

    screen = SCREEN
    window_manager = True
    needs_shell = True
    display_server = "x11"
    xsettings = None  # {name: value}: an XSETTINGS daemon on the X display (cls.settings_daemon)
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if cls.needs_shell and not have_shell_binary():
            if os.environ.get("TAVRO_DESKTOP_BIN"):
                # Named by the build (ctest): missing means not built, which must not pass.
                raise RuntimeError("tavro-desktop is not built: %s" % shell_binary())
            raise unittest.SkipTest("tavro-desktop not built at %s" % shell_binary())
        cls.class_dir = tempfile.mkdtemp(prefix="tavro-window-")
        cls.xserver = cls.wm = cls.bus = cls.compositor = cls.settings_daemon = None
        cls.class_parts = []
        try:
            if cls.display_server == "wayland":
                cls.compositor = Compositor(cls.class_dir, cls.screen)
            else:
                cls.xserver = XServer(cls.class_dir, cls.screen)
                if cls.window_manager:
                    cls.wm = WindowManager(cls.class_dir, cls.xserver.display)
                if cls.xsettings is not None:
                    cls.settings_daemon = XSettings(cls.class_dir, cls.xserver.display,
                                                    cls.xsettings)
            cls.bus = SessionBus(cls.class_dir)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        _stop_parts(cls.class_parts)
        for part in (cls.bus, cls.settings_daemon, cls.wm, cls.xserver, cls.compositor):
            if part is not None:
                part.stop()
        if os.path.exists("/.flatpak-info") and os.path.getsize("/.flatpak-info") == 0:
            # An empty one makes WebKit believe it already runs in a sandbox; only a broken
            # test setup leaves it there.
            print("warning: an empty /.flatpak-info exists; WebKit would run unsandboxed",
                  file=sys.stderr)
        if os.environ.get("TAVRO_KEEP_TEST_DIRS"):
            print("kept", cls.class_dir, file=sys.stderr)
        else:
            shutil.rmtree(cls.class_dir, ignore_errors=True)

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix=self._testMethodName + "-", dir=self.class_dir)
        self.test_parts = []
        self.addCleanup(_stop_parts, self.test_parts)

    # -- starting things; from a test (stopped after it) or from setUpClass (stopped after all)
    @staticmethod
    def _where(self_or_cls):
        if isinstance(self_or_cls, type):
            return self_or_cls.class_dir, self_or_cls.class_parts
        return self_or_cls.workdir, self_or_cls.test_parts

    @hybridmethod
    def profile(self):
        workdir, parts = self._where(self)
        profile = Profile(workdir)
        parts.insert(0, profile)  # removed after the shells that use it have stopped
        return profile

    @hybridmethod
    def server(self, port, routes=None):
        server = PageServer(port, routes if routes is not None else driver_routes())
        self._where(self)[1].append(server)
        return server

    @hybridmethod
    def drag_source(self, title, kind, items):
        """A program on the test display to drag `kind` ("files", "uris", "text") from."""
        workdir, parts = self._where(self)
        source = DragSource(workdir, self.xserver.display, self.bus.address, title, kind, items)
        parts.append(source)
        return source

    @hybridmethod
    def start_shell(self, profile, url=None, extra_env=None, binary=None, display=True, bus=True,
                    server=None):
        """Starts the shell; with `server`, on that server's driver page, and the server's waits
        end early if the shell dies."""
        workdir, parts = self._where(self)
        if server is not None and url is None:
            url = server.origin + "/"
        shell = Shell(workdir, profile,
                      display=self.xserver.display if display and self.xserver else None,
                      display_env=self.compositor.env() if display and self.compositor else None,
                      bus=self.bus.address if bus else None, url=url, binary=binary,
                      extra_env=extra_env, name="shell%d" % next(_shell_numbers))
        parts.append(shell)
        if server is not None:
            server.alive = shell.alive
        return shell

    def wait_window_state(self, shell, want, timeout=10, hold=0.4):
        """Polls until the window matches `want` (a dict of WindowState.summary() keys) and still
        matches `hold` seconds later: the window manager may put back an old size after a mode
        change, and a single matching reading would not show that."""
        history = []
        matched_since = None
        end = time.monotonic() + timeout
        while True:
            shell.alive()
            state = shell.state()
            summary = state.summary()
            if not history or history[-1][1] != summary:
                history.append((round(time.monotonic(), 2), summary))
            if all(summary[k] == v for k, v in want.items()):
                now = time.monotonic()
                matched_since = matched_since or now
                if now - matched_since >= hold:
                    return state
            else:
                matched_since = None
            if time.monotonic() > end:
                self.fail("window never settled at %s; last %r; readings %s"
                          % (want, state, history))
            time.sleep(0.05)

    def assert_ok(self, report, value=None, msg=None):
        self.assertTrue(report.get("ok"), "%s: call failed: %r" % (msg or "", report))
        if value is not None:
            self.assertEqual(report.get("value"), value, msg)
        return report.get("value")

    def assert_rejected(self, report, text, msg=None):
        self.assertFalse(report.get("ok"), "%s: call succeeded: %r" % (msg or "", report))
        self.assertEqual(report.get("errorType"), "string",
                         "%s: rejected with a non-string: %r" % (msg or "", report))
        if text is not None:
            self.assertEqual(report.get("error"), text, msg)
        return report.get("error")


# ---- display modes -----------------------------------------------------------------------------

class DriverPageTestCase(WindowTestCase):
    """One shell for the whole class, on a fresh profile, driven from the page served on
    127.0.0.1:3001 (`cls.page`)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.page = cls.server(3001)
            cls.user = cls.profile()
            cls.shell = cls.start_shell(cls.user, server=cls.page)
            cls.page.wait_hello(timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise


def expected_window(mode, width, height, scale=1, screen=SCREEN):
    """What X should show for normalised settings: fullscreen covers the screen in device pixels;
    the other modes have the stored logical size times the scale, with a frame only when
    windowed."""
    if mode == "fullscreen":
        return {"fullscreen": True, "framed": False, "size": tuple(screen)}
    return {"fullscreen": False, "framed": mode == "windowed",
            "size": (width * scale, height * scale)}


class ModeChecks:
    """For WindowTestCase classes with cls.page (driver server), cls.shell and cls.user."""

    scale = 1

    def save_and_check(self, mode, width, height, stored=None):
        """save_settings, then the reply, the file and the window must all show `stored` (the
        normalised record; the request itself when not given)."""
        stored = stored or (mode, width, height)
        reply = self.page.invoke("save_settings", {"width": width, "height": height, "mode": mode})
        self.assert_ok(reply, page_form(stored[1], stored[2], stored[0]),
                       "save_settings %s %dx%d" % (mode, width, height))
        self.assertEqual(self.user.read_settings(),
                         written_form(stored[1], stored[2], stored[0]))
        return self.check_window(*stored)

    def check_window(self, mode, width, height):
        want = expected_window(mode, width, height, self.scale, self.screen)
        if self.display_server == "wayland":
            return self.wait_page_state(want)
        state = self.wait_window_state(self.shell, want)
        # The host's own answers agree with what X shows.
        queries = self.page.run("""
            const t = window.__TAVRO__;
            return {fullscreen: await t.invoke("window.is_fullscreen"),
                    decorated: await t.invoke("window.is_decorated"),
                    inner: await t.invoke("window.inner_size")};""")
        self.assert_ok(queries)
        self.assertEqual(queries["value"], {
            "fullscreen": want["fullscreen"], "decorated": want["framed"],
            "inner": {"width": want["size"][0], "height": want["size"][1]}},
            "host queries in %s %dx%d" % (mode, width, height))
        if not want["framed"]:
            self.assertTrue(state.motif_undecorated or state.fullscreen, repr(state))
        return state

    # Where nothing outside the program can read the window (Wayland), the host's own answers
    # are the reading, and the web view must fill the client area exactly.
    PAGE_STATE = """
        const t = window.__TAVRO__;
        const [fullscreen, decorated, maximized, inner, outer, view, monitor] = await Promise.all([
          t.invoke("window.is_fullscreen"), t.invoke("window.is_decorated"),
          t.invoke("window.is_maximized"), t.invoke("window.inner_size"),
          t.invoke("window.outer_size"), t.invoke("webview.size"),
          t.invoke("window.current_monitor")]);
        return {fullscreen, decorated, maximized, inner, outer, view, monitor,
                css: [window.innerWidth, window.innerHeight]};"""

    def page_state(self):
        report = self.page.run(self.PAGE_STATE)
        value = self.assert_ok(report)
        return PageState(value)

    def wait_page_state(self, want, timeout=10, hold=0.4):
        """wait_window_state with the host's answers as the reading."""
        history = []
        matched_since = None
        end = time.monotonic() + timeout
        while True:
            state = self.page_state()
            summary = state.summary()
            if not history or history[-1][1] != summary:
                history.append((round(time.monotonic(), 2), summary))
            if all(summary[k] == v for k, v in want.items()):
                now = time.monotonic()
                matched_since = matched_since or now
                if now - matched_since >= hold:
                    break
            else:
                matched_since = None
            if time.monotonic() > end:
                self.fail("window never settled at %s; last %r; readings %s"
                          % (want, state, history))
            time.sleep(0.05)
        self.assertEqual(state.view, state.size, "web view and client area: %r" % state)
        self.assertEqual(state.css, (state.size[0] // self.scale, state.size[1] // self.scale),
                         "the page's viewport: %r" % state)
        if want.get("fullscreen"):
            self.assertEqual(state.size, state.monitor_size, "fullscreen covers the output")
        return state


class PageState:
    """One reading of the window through the host's window queries (device pixels)."""

    def __init__(self, value):
        self.value = value
        self.fullscreen = value["fullscreen"]
        self.framed = value["decorated"]
        self.maximized = value["maximized"]
        self.size = (value["inner"]["width"], value["inner"]["height"])
        self.outer = (value["outer"]["width"], value["outer"]["height"])
        self.states = {name for name in ("fullscreen", "maximized", "decorated") if value[name]}
        self.view = (value["view"]["width"], value["view"]["height"])
        self.css = tuple(value["css"])
        monitor = value["monitor"] or {"size": {"width": None, "height": None}}
        self.monitor_size = (monitor["size"]["width"], monitor["size"]["height"])

    def summary(self):
        return {"fullscreen": self.fullscreen, "framed": self.framed, "size": self.size,
                "outer": self.outer, "maximized": self.maximized}

    def __repr__(self):
        return "PageState(%r)" % (self.value,)


# ---- a copy of the program with its own resource directory -----------------------------------

# What travels with the executable: the web process extension's folder (the https form of the
# custom schemes needs it). Art comes from bundled-public beside the executable.
COMPANIONS = ["tavro-web-extensions"]


def install_copy(target_dir, files, symlinks=(), companions=COMPANIONS, binary=None):
    """Copies the program (`binary`, else the one under test) and its companions into target_dir
    and writes bundled-public there from `files` ({relative path: bytes}) and `symlinks`
    ([(relative link path, link text)]).
    A copy, not a symlink: the resource directory is where /proc/self/exe points."""
    binary = binary or shell_binary()
    os.makedirs(target_dir, exist_ok=True)
    copy = os.path.join(target_dir, os.path.basename(binary))
    shutil.copy2(binary, copy)
    for name in companions:
        source = os.path.join(os.path.dirname(binary), name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target_dir, name))
    public = os.path.join(target_dir, "bundled-public")
    for rel, content in files.items():
        path = os.path.join(public, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    for rel, link in symlinks:
        path = os.path.join(public, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(link, path)
    return copy


def png_bytes(width, height, rgb=(200, 40, 40)):
    """A valid RGB PNG of one colour, so that an <img> can decode it."""
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
