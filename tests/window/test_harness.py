"""Checks the harness itself against plain X clients, so a failure in the shell's tests is the
shell's and not the harness's: X readers, the waits, the window manager's readiness, the map
watcher, the session bus, the page server's driver protocol, and the headless Wayland
compositor."""

import errno
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

import harness
from harness import FakeWindow, WindowTestCase, parse_xprop, parse_min_size, parse_xwininfo


class ParseTest(unittest.TestCase):
    def test_xprop_forms(self):
        text = "\n".join([
            "_NET_WM_STATE = _NET_WM_STATE_FULLSCREEN, _NET_WM_STATE_FOCUSED",
            "_NET_FRAME_EXTENTS = 1, 1, 20, 5",
            "_MOTIF_WM_HINTS = 0x2, 0x0, 0x0, 0x0, 0x0",
            "_NET_WM_NAME = \"Ta, \\\"vro\\\"\"",
            "WM_CLASS = \"tavro-desktop\", \"Tavro-desktop\"",
            "_NET_CLIENT_LIST: window id # 0x40000a, 0x600003",
            "WM_NORMAL_HINTS:",
            "\t\tprogram specified minimum size: 960 by 600",
            "\t\twindow gravity: NorthWest",
            "_NET_WM_PID:  not found.",
            "_NET_WM_ICON_NAME = ",
        ])
        props = parse_xprop(text)
        self.assertEqual(props["_NET_WM_STATE"],
                         ["_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_FOCUSED"])
        self.assertEqual(props["_NET_FRAME_EXTENTS"], ["1", "1", "20", "5"])
        self.assertEqual(props["_MOTIF_WM_HINTS"][0], "0x2")
        self.assertEqual(props["_NET_WM_NAME"], ['Ta, \\"vro\\"'])
        self.assertEqual(props["WM_CLASS"], ["tavro-desktop", "Tavro-desktop"])
        self.assertEqual(props["_NET_CLIENT_LIST"], ["0x40000a", "0x600003"])
        self.assertEqual(parse_min_size(props["WM_NORMAL_HINTS"]), (960, 600))
        self.assertNotIn("_NET_WM_PID", props)
        self.assertEqual(props["_NET_WM_ICON_NAME"], [])

    def test_xwininfo(self):
        info = parse_xwininfo("  Absolute upper-left X:  12\n  Absolute upper-left Y:  -3\n"
                              "  Width: 1280\n  Height: 800\n  Map State: IsViewable\n")
        self.assertEqual(info, {"x": 12, "y": -3, "width": 1280, "height": 800,
                                "map_state": "IsViewable"})

    def test_written_form_is_84_bytes(self):
        self.assertEqual(len(harness.DEFAULT_SETTINGS_FILE), 84)
        self.assertEqual(harness.written_form(1280, 800, "windowed"), harness.DEFAULT_SETTINGS_FILE)


class SurfaceTest(unittest.TestCase):
    # What the window tests, the benches, the demo and the Wine tests import from the package.
    NAMES = [
        "COMPANIONS", "DEFAULT_SETTINGS_FILE", "HERE", "IDENTIFIER", "MIN_INNER", "PAGES", "SCREEN",
        "USER_AGENT", "WINE", "WINESERVER", "Compositor", "DragSource", "DriverPageTestCase",
        "FakeWindow", "MapWatcher", "ModeChecks", "PageServer", "PageState", "Profile",
        "SessionBus", "Shell", "WindowManager", "WindowState", "WindowTestCase", "WinePrefix",
        "XServer", "XSettings", "client_list", "clipboard_text", "deadline_poll",
        "describe_status", "descendants", "driver_routes", "expected_window", "find_client",
        "have_shell_binary", "hybridmethod", "install_copy", "mean_brightness", "page_form",
        "parse_min_size", "parse_xprop", "parse_xwininfo", "png_bytes", "read_page", "run_x",
        "shell_binary", "wayland_globals", "written_form", "x_env", "xdotool"]

    def test_names_kept(self):
        self.assertEqual([n for n in self.NAMES if not hasattr(harness, n)], [])
        self.assertEqual([n for n in self.NAMES if n not in harness.__all__], [])
        self.assertEqual([n for n in harness.__all__ if not hasattr(harness, n)], [])

    def test_helper_programs_beside_the_tests(self):
        self.assertEqual(harness.HERE, os.path.dirname(os.path.abspath(__file__)))
        for name in ("xclient.py", "drag_source.py", os.path.join("pages", "driver.html")):
            self.assertTrue(os.path.isfile(os.path.join(harness.HERE, name)), name)


class WaitTest(unittest.TestCase):
    """The one wait loop and the waits built on it."""

    def test_deadline_poll(self):
        def stop():
            raise RuntimeError("ended")

        # (values condition() returns in turn, timeout, alive, what deadline_poll gives)
        cases = [
            ([0, None, "yes", "later"], 5, None, "yes"),
            ([{"id": None}], 5, None, {"id": None}),
            ([0] * 1000, 0.15, None, 0),
            ([None, None, "yes"], 5, stop, RuntimeError),
        ]
        for values, timeout, alive, want in cases:
            with self.subTest(values=values[:4], timeout=timeout):
                calls = iter(values)
                start = time.monotonic()
                if want is RuntimeError:
                    with self.assertRaises(RuntimeError):
                        harness.deadline_poll(lambda: next(calls), timeout, 0.01, alive)
                    self.assertEqual(next(calls), None, "stopped after the first failed call")
                    continue
                got = harness.deadline_poll(lambda: next(calls), timeout, 0.01, alive)
                self.assertEqual(got, want)
                if not want:
                    self.assertGreaterEqual(time.monotonic() - start, timeout)

    def test_deadline_poll_pauses_no_longer_than_the_time_left(self):
        pauses = []

        def pause(seconds):
            pauses.append(seconds)
            time.sleep(seconds)

        self.assertFalse(harness.deadline_poll(lambda: False, 0.3, interval=0.2, pause=pause))
        self.assertGreaterEqual(len(pauses), 2)
        self.assertTrue(all(0 <= p <= 0.2 for p in pauses), pauses)
        self.assertLess(pauses[-1], 0.2, "the last pause ends at the deadline")

    def test_wait_steady_needs_the_match_to_hold(self):
        class Reading:
            def __init__(self, size):
                self.size = size

            def summary(self):
                return {"size": self.size}

            def __repr__(self):
                return "Reading(%r)" % (self.size,)

        # A match that the next reading takes back does not count; one that holds does.
        sizes = iter([1, 2, 1] + [2] * 1000)
        alive_calls = []
        got = harness.wait_steady(lambda: Reading(next(sizes)), {"size": 2}, 5, 0.1,
                                        alive=lambda: alive_calls.append(1))
        self.assertEqual(got.size, 2)
        self.assertGreater(len(alive_calls), 3)
        self.assertEqual(next(sizes), 2, "readings went on past the first match")

        flicker = iter([1, 2] * 1000)
        with self.assertRaises(AssertionError) as caught:
            harness.wait_steady(lambda: Reading(next(flicker)), {"size": 2}, 0.3, 0.2)
        self.assertIn("window never settled at {'size': 2}", str(caught.exception))
        self.assertIn("{'size': 1}", str(caught.exception))

    def _child(self, script):
        proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                                text=True)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.kill)
        return proc

    def test_read_line(self):
        talker = self._child("print('ready'); print('more', flush=True); import time; "
                             "time.sleep(30)")
        self.assertEqual(harness.read_line(talker.stdout, 20), "ready")
        self.assertEqual(talker.stdout.readline(), "more\n", "the next line is left in the pipe")
        self.assertEqual(harness.read_line(self._child("pass").stdout, 20), "")
        start = time.monotonic()
        silent = self._child("import time; time.sleep(30)")
        self.assertIsNone(harness.read_line(silent.stdout, 0.3))
        self.assertLess(time.monotonic() - start, 10)

    def test_when_free(self):
        def fails(times, error):
            left = [times]

            def make():
                if left[0]:
                    left[0] -= 1
                    raise error
                return "made"
            return make

        busy = OSError(errno.EADDRINUSE, "busy")
        self.assertEqual(harness.when_free(fails(3, busy), 5, 0.01), "made")
        with self.assertRaises(OSError) as caught:
            harness.when_free(fails(1000, busy), 0.1, 0.01)
        self.assertIs(caught.exception, busy)
        denied = OSError(errno.EACCES, "denied")
        start = time.monotonic()
        with self.assertRaises(OSError) as caught:
            harness.when_free(fails(1, denied), 5, 0.01,
                                    busy=lambda e: e.errno == errno.EADDRINUSE)
        self.assertIs(caught.exception, denied)
        self.assertLess(time.monotonic() - start, 1, "an error not worth waiting out ends it")


class XHarnessTest(WindowTestCase):
    needs_shell = False

    def test_screen_is_the_requested_size(self):
        info = parse_xwininfo(harness.run_x(self.xserver.display, ["xwininfo", "-root"]))
        self.assertEqual((info["width"], info["height"]), harness.SCREEN)

    def test_fake_window_states_read_back(self):
        watcher = harness.MapWatcher(self.xserver.display)
        self.addCleanup(watcher.stop)
        fake = FakeWindow(self.xserver.display)
        self.addCleanup(fake.stop)
        shell_like = harness.Shell.__new__(harness.Shell)  # only the X side of a Shell
        shell_like.display, shell_like.pid, shell_like.wid = self.xserver.display, fake.proc.pid, None
        shell_like.proc = fake.proc
        wid = shell_like.window(timeout=10)
        self.assertEqual(harness.find_client(self.xserver.display, title="Tavro"), wid)

        state = self.wait_window_state(shell_like, {"fullscreen": False, "framed": True,
                                                    "size": (1280, 800)})
        self.assertEqual(state.min_size, (960, 600))
        self.assertEqual(state.title, "Tavro")
        self.assertEqual(state.wm_class, ["fake-tavro", "Fake-tavro"])

        fake.send("fullscreen on")
        state = self.wait_window_state(shell_like, {"fullscreen": True, "framed": False,
                                                    "size": harness.SCREEN})
        fake.send("fullscreen off")
        self.wait_window_state(shell_like, {"fullscreen": False, "framed": True,
                                            "size": (1280, 800)})
        fake.send("frame off")
        state = self.wait_window_state(shell_like, {"framed": False})
        self.assertTrue(state.motif_undecorated)
        fake.send("size 1600 900")
        self.wait_window_state(shell_like, {"framed": False, "size": (1600, 900)})
        fake.send("frame on")
        self.wait_window_state(shell_like, {"framed": True, "size": (1600, 900)})

        self.assertEqual(fake.quit(), 0)
        maps = watcher.maps()
        # openbox reparents the client into its frame, so the root sees the frame being mapped
        self.assertGreaterEqual(len(maps), 1)

    def test_watcher_sees_no_map_when_nothing_maps(self):
        watcher = harness.MapWatcher(self.xserver.display)
        self.addCleanup(watcher.stop)
        subprocess.run(["xprop", "-root", "_NET_SUPPORTED"], env=harness.x_env(self.xserver.display),
                       capture_output=True, check=True)
        self.assertEqual(watcher.maps(), [])

    def test_session_bus_answers(self):
        out = subprocess.run(["dbus-send", "--bus=" + self.bus.address, "--print-reply",
                              "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetId"],
                             capture_output=True, text=True, timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("string", out.stdout)


class PageServerTest(unittest.TestCase):
    PORT = 3001

    def test_driver_protocol_round_trip(self):
        server = harness.PageServer(self.PORT, {"/": ("text/html", b"<p>hi</p>")})
        self.addCleanup(server.stop)
        base = server.origin

        def fake_page():
            # What driver.html does, minus the browser: hello, then run steps.
            post = lambda body: urllib.request.urlopen(urllib.request.Request(  # noqa: E731
                base + "/result", data=json.dumps(body).encode(), method="POST"))
            post({"id": "hello", "userAgent": "fake", "page": "p1"})
            for _ in range(2):
                step = json.load(urllib.request.urlopen(base + "/next?page=p1"))
                post({"id": step["id"], "ok": True, "value": step["js"].upper()})

        page = threading.Thread(target=fake_page, daemon=True)
        page.start()
        self.assertEqual(server.wait_hello(timeout=10)["userAgent"], "fake")
        self.assertEqual(server.run("one", timeout=10), {"id": 1, "ok": True, "value": "ONE"})
        # a poll from another page load is not handed this page's steps
        server.LONG_POLL = 1.0
        stale = []
        stale_poll = threading.Thread(target=lambda: stale.append(json.load(
            urllib.request.urlopen(base + "/next?page=gone"))), daemon=True)
        stale_poll.start()
        self.assertEqual(server.run("two", timeout=10)["value"], "TWO")
        page.join(10)
        stale_poll.join(10)
        self.assertEqual(stale, [{"id": None}])
        request = urllib.request.Request(base + "/", headers={"User-Agent": "probe/1"})
        self.assertEqual(urllib.request.urlopen(request).read(), b"<p>hi</p>")
        self.assertEqual(server.requests_for("/")[-1]["headers"]["User-Agent"], "probe/1")
        with self.assertRaises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(base + "/missing")
        self.assertEqual(caught.exception.code, 404)


class CompositorTest(unittest.TestCase):
    """The headless Wayland compositor: up with an output and the window manager interface, its
    socket path short enough for the engine's sandbox, nothing left behind when stopped."""

    def test_starts_and_stops(self):
        workdir = tempfile.mkdtemp(prefix="tavro-compositor-")
        self.addCleanup(shutil.rmtree, workdir, True)
        compositor = harness.Compositor(workdir, (640, 400))
        try:
            self.assertIn("wl_output", compositor.globals)
            self.assertIn("xdg_wm_base", compositor.globals)
            self.assertLess(len(compositor.socket.encode()), 108)
            env = compositor.env()
            self.assertEqual(os.path.join(env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"]),
                             compositor.socket)
            self.assertEqual(harness.wayland_globals(compositor.socket), compositor.globals)
        finally:
            compositor.stop()
        self.assertIsNotNone(compositor.proc.poll())
        self.assertFalse(os.path.exists(compositor.runtime))


if __name__ == "__main__":
    unittest.main()
