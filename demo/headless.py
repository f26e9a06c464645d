"""A private X display for running the shell where there is no screen: Xvfb, a private D-Bus
session bus and openbox as window manager (window state is only trustworthy with one running).

    with HeadlessDisplay() as display:
        subprocess.run([...], env=display.env())
        display.screenshot("/tmp/shot.png")

The pieces are the window tests' own (tests/window/harness/), so the demo, the benches and the
tests start their displays one way.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "window"))
import harness  # noqa: E402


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


class HeadlessError(RuntimeError):
    pass


class HeadlessDisplay:
    def __init__(self, width=1920, height=1080, window_manager=True):
        self.size = (width, height)
        self.window_manager = window_manager
        self.display = None
        self.bus_address = None
        self._pieces = []
        self._tmp = None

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
        workdir = self._tmp.name
        try:
            xserver = harness.XServer(workdir, self.size)
            self._pieces.append(xserver)
            self.display = xserver.display
            bus = harness.SessionBus(workdir)
            self._pieces.append(bus)
            self.bus_address = bus.address
            if self.window_manager:
                self._pieces.append(harness.WindowManager(workdir, self.display))
        except RuntimeError as error:
            raise HeadlessError(str(error)) from error

    def stop(self):
        for piece in reversed(self._pieces):
            piece.stop()
        self._pieces.clear()
        if self._tmp is not None:
            self._tmp.cleanup()
            self._tmp = None

    @property
    def x_server_pid(self):
        """The Xvfb process (benches count its CPU time: it takes every frame's pixels)."""
        return self._pieces[0].proc.pid if self._pieces else None

    def env(self, base=None):
        """The environment for a program on this display."""
        env = dict(os.environ if base is None else base)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.display
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env["GDK_BACKEND"] = "x11"
        return env

    def screenshot(self, path):
        """Saves the whole screen as a PNG (PIL's own X grab: python3-pil, which paints the sample
        art, is already there, so a headless run needs no image tool of its own)."""
        from PIL import ImageGrab
        ImageGrab.grab(xdisplay=self.display).save(path, "PNG")
        return path
