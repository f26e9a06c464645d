"""The test bases: a display, a window manager and a session bus per class; shells and servers
per test or per class; waits for the window to settle."""

import functools
import itertools
import json
import os
import shutil
import sys
import tempfile
import unittest

from .display import SCREEN, Compositor, SessionBus, WindowManager, XServer, XSettings
from .pages import PageServer, driver_routes
from .shell import (Profile, Shell, _stop_parts, have_shell_binary, page_form, shell_binary,
                    written_form)
from .waits import wait_steady
from .x11 import DragSource, xdotool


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
        matches `hold` seconds later (see wait_steady)."""
        return wait_steady(shell.state, want, timeout, hold, alive=shell.alive)

    def assert_ok(self, report, value=None, msg=None):
        self.assertTrue(report.get("ok"), "%s: call failed: %r" % (msg or "", report))
        if value is not None:
            self.assertEqual(report.get("value"), value, msg)
        return report.get("value")

    def popup_on_click(self, shell, page, args, at=(300, 300)):
        """menu.popup as a game asks for it: from the page's own handler of the player's click,
        here a real (XTest) click at `at` of the client area, on the web view, with the window
        focused: the shell opens a pop-up only then. Returns the call's report."""
        page.run("""
          window.__popupReport = new Promise((resolve) => {
            document.addEventListener("mousedown", () => {
              window.__TAVRO__.invoke("menu.popup", %s).then(
                (value) => resolve({ok: true, value}),
                (error) => resolve({ok: false, error, errorType: typeof error}));
            }, {once: true, capture: true});
          });
          return null;""" % json.dumps(args))
        xdotool(shell.display, "windowfocus", "--sync", shell.window())
        shell.click(*at)
        return self.assert_ok(page.run("return await window.__popupReport;"))

    def assert_rejected(self, report, text, msg=None):
        self.assertFalse(report.get("ok"), "%s: call succeeded: %r" % (msg or "", report))
        self.assertEqual(report.get("errorType"), "string",
                         "%s: rejected with a non-string: %r" % (msg or "", report))
        if text is not None:
            self.assertEqual(report.get("error"), text, msg)
        return report.get("error")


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
        state = wait_steady(self.page_state, want, timeout, hold)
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
