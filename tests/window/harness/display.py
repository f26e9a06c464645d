"""The display the shell runs on, started and stopped by the test that needs it:
  XServer       Xvfb on a display it picks itself (-displayfd)
  WindowManager openbox; ready once it owns _NET_SUPPORTING_WM_CHECK
  SessionBus    a private dbus-daemon, so the engine finds a session bus (and no desktop's)
  XSettings     an XSETTINGS daemon (xsettingsd): the desktop's theme and scale, changed while
                the shell runs
  Compositor    weston on its headless backend, for the Wayland group"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

from .processes import HERE, _remove_tree, _stop_group
from .waits import deadline_poll, read_line
from .x11 import parse_xprop, run_x, x_env


SCREEN = (2880, 1800)  # larger than every allowed window size with its frame, also at scale 2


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
        try:
            reported = read_line(read_end, 20)
        finally:
            os.close(read_end)
        if reported is None:
            raise RuntimeError("Xvfb did not report a display number")
        if not reported.strip():
            _stop_group(self.proc)
            return None
        return reported.strip()

    def env(self):
        return {"DISPLAY": self.display}

    def stop(self):
        _stop_group(self.proc)
        self.log.close()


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
        line = (read_line(self.proc.stdout, 20) or "").strip()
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
