"""A private X display for running the shell where there is no screen: Xvfb, a private D-Bus
session bus and openbox as window manager (window state is only trustworthy with one running).

    with HeadlessDisplay() as display:
        subprocess.run([...], env=display.env())
        display.screenshot("/tmp/shot.png")

Xvfb picks a free display number itself (-displayfd), so parallel runs never collide. Every
process is started in its own session and stopped by its own id.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time


class HeadlessError(RuntimeError):
    pass


def stop_process(proc, grace=5.0):
    """SIGTERM, then SIGKILL after `grace` seconds; returns the exit status."""
    if proc is None or proc.poll() is not None:
        return None if proc is None else proc.returncode
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


class HeadlessDisplay:
    def __init__(self, width=1920, height=1080, window_manager=True):
        self.size = (width, height)
        self.window_manager = window_manager
        self.display = None
        self.bus_address = None
        self._procs = []
        self._tmp = None

    # ---- start and stop ----
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        for tool in ("Xvfb", "dbus-daemon", "xprop") + (("openbox",) if self.window_manager else ()):
            if shutil.which(tool) is None:
                raise HeadlessError(f"{tool} is not installed (scripts/bootstrap installs it)")
        self._tmp = tempfile.TemporaryDirectory(prefix="tavro-headless-")
        self._start_xvfb()
        self._start_bus()
        if self.window_manager:
            self._start_openbox()

    def stop(self):
        for proc in reversed(self._procs):
            stop_process(proc)
        self._procs.clear()
        if self._tmp is not None:
            self._tmp.cleanup()
            self._tmp = None

    def env(self, base=None):
        """The environment for a program on this display."""
        env = dict(os.environ if base is None else base)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.display
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env["GDK_BACKEND"] = "x11"
        return env

    def screenshot(self, path):
        """Saves the whole screen as a PNG."""
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
        return path

    # ---- pieces ----
    def _spawn(self, argv, **kwargs):
        proc = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL, **kwargs)
        self._procs.append(proc)
        return proc

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        try:
            w, h = self.size
            self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{w}x{h}x24",
                         "-nolisten", "tcp", "-noreset"],
                        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            write_fd = -1
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_fd], [], [], left)[0]:
                    raise HeadlessError("Xvfb did not report a display within 20 s")
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise HeadlessError("Xvfb ended before reporting a display")
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

    def _start_bus(self):
        # A private session bus: the engine's accessibility bridge finds a bus and stays quiet,
        # and nothing touches the user's own session.
        proc = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self._plain_env())
        line = proc.stdout.readline().decode().strip()
        if not line:
            raise HeadlessError("dbus-daemon did not print its address")
        self.bus_address = line

    def _start_openbox(self):
        self._spawn(["openbox", "--sm-disable"], env=self.env(),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            probe = subprocess.run(["xprop", "-root", "-display", self.display, "_NET_SUPPORTING_WM_CHECK"],
                                   capture_output=True, text=True)
            if "window id" in probe.stdout:
                return
            time.sleep(0.1)
        raise HeadlessError("openbox did not start within 20 s")

    def _plain_env(self):
        env = dict(os.environ)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env
