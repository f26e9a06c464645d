"""Checks the harness itself against plain X clients, so a failure in the shell's tests is the
shell's and not the harness's: X readers, the window manager's readiness, the map watcher, the
session bus, the page server's driver protocol, and the headless Wayland compositor."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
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
