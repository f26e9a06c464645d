"""The window's own events, heard by an admitted page (127.0.0.1:3001): resized (through
save_settings and through the window manager), moved, focus_changed, scale_factor_changed and
theme_changed on X11, with the desktop's theme and scale served by an XSETTINGS daemon; resized
and the absence of moved on Wayland. Every payload is checked against what the matching window
operation answers and, on X11, against what X shows. Tests run in name order."""

import time
import unittest

import harness
from harness import DriverPageTestCase, FakeWindow

WINDOW_EVENTS = ["resized", "moved", "focus_changed", "scale_factor_changed", "theme_changed"]

# Every delivery of a window event goes to window.heard as [event, payload]; take() empties it.
LISTEN = """
  window.heard = [];
  window.stopHearing = [];
  for (const name of %s) {
    window.stopHearing.push(await window.__TAVRO__.listen(name, (e) => {
      window.heard.push([e.event, e.payload]);
    }));
  }
  return window.stopHearing.length;""" % WINDOW_EVENTS

# A quiet moment after the awaited event, for a duplicate or a stray event to show up.
QUIET = 0.6


def payloads(events, name):
    return [payload for event, payload in events if event == name]


def size_of(payload):
    return (payload["width"], payload["height"])


class EventLog:
    """What the page heard, gathered across polls."""

    def __init__(self, test):
        self.test = test
        self.events = []

    def take(self):
        got = self.test.assert_ok(self.test.page.run("return window.heard.splice(0);"))
        self.events.extend(tuple(e) for e in got)
        return self.events

    def clear(self):
        self.take()
        self.events = []

    def wait(self, condition, what, timeout=15):
        """Polls until condition(events) holds, then gathers for a quiet moment more."""
        if not harness.deadline_poll(lambda: condition(self.take()), timeout, interval=0.1,
                                     alive=self.test.shell.alive):
            self.test.fail("never heard %s; heard %r" % (what, self.events))
        time.sleep(QUIET)
        return self.take()

    def of(self, name):
        return payloads(self.events, name)


class WindowEventChecks:
    """For DriverPageTestCase classes: listening from setUpClass, and the common checks."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            report = cls.page.run(LISTEN)
            if report.get("value") != len(WINDOW_EVENTS):
                raise AssertionError("listening failed: %r" % report)
        except BaseException:
            cls.tearDownClass()
            raise

    def setUp(self):
        super().setUp()
        self.log = EventLog(self)
        self.log.clear()

    def op(self, name):
        return self.assert_ok(self.page.invoke("window." + name))

    def assert_no_repeats(self, name):
        values = self.log.of(name)
        for before, after in zip(values, values[1:]):
            self.assertNotEqual(before, after, "%s sent twice in a row: %r" % (name, values))

    def save_and_hear_size(self, mode, width, height, want):
        """save_settings, then the last resized must be `want` and what window.inner_size says."""
        self.log.clear()
        self.assert_ok(self.page.invoke("save_settings",
                                        {"width": width, "height": height, "mode": mode}))
        sizes = lambda events: [size_of(p) for p in payloads(events, "resized")]  # noqa: E731
        self.log.wait(lambda events: sizes(events)[-1:] == [want],
                      "resized to %s in %s" % (want, mode))
        self.assertEqual(size_of(self.log.of("resized")[-1]), want)
        self.assertEqual(size_of(self.op("inner_size")), want)
        self.assert_no_repeats("resized")
        return self.log.of("resized")


class X11WindowEventsTest(WindowEventChecks, DriverPageTestCase):
    xsettings = {"Net/ThemeName": "Adwaita", "Gdk/WindowScalingFactor": 1}

    def x_position(self):
        """The frame's top left as X shows it: the client area's less the frame extents."""
        state = self.shell.state()
        left, _, top, _ = state.frame_extents or (0, 0, 0, 0)
        return {"x": state.position[0] - left, "y": state.position[1] - top}

    def test_a_resized_by_save_settings(self):
        # A plain size change is one event.
        self.assertEqual(self.save_and_hear_size("windowed", 1600, 900, (1600, 900)),
                         [{"width": 1600, "height": 900}])
        self.save_and_hear_size("fullscreen", 1600, 900, harness.SCREEN)
        self.save_and_hear_size("borderless", 1280, 720, (1280, 720))
        self.save_and_hear_size("windowed", 1280, 800, (1280, 800))
        self.assertEqual(self.shell.state().size, (1280, 800))

    def test_b_resized_by_the_window_manager(self):
        for size in [(1400, 850), (1280, 800)]:
            with self.subTest(size=size):
                self.log.clear()
                harness.xdotool(self.shell.display, "windowsize", self.shell.window(), *map(str, size))
                self.log.wait(lambda events: [size_of(p) for p in payloads(events, "resized")]
                              == [size], "resized to %s" % (size,))
                self.assertEqual(self.log.of("resized"), [{"width": size[0], "height": size[1]}])
                self.assertEqual(size_of(self.op("inner_size")), size)
                self.assertEqual(self.shell.state().size, size)

    def test_c_moved(self):
        for target in [(200, 150), (320, 260)]:
            with self.subTest(target=target):
                self.log.clear()
                before = self.op("outer_position")
                harness.xdotool(self.shell.display, "windowmove", self.shell.window(),
                                *map(str, target))
                self.log.wait(lambda events: payloads(events, "moved")
                              and payloads(events, "moved")[-1] == self.op("outer_position")
                              != before, "a move from %r" % (before,))
                moved = self.log.of("moved")
                self.assertEqual(moved[-1], self.op("outer_position"))
                self.assertEqual(moved[-1], self.x_position())
                self.assert_no_repeats("moved")
                # A move is no resize.
                self.assertEqual(self.log.of("resized"), [])

    def test_d_focus_changed(self):
        display = self.shell.display
        harness.xdotool(display, "windowactivate", "--sync", self.shell.window())
        self.assertTrue(harness.deadline_poll(lambda: self.op("is_focused") is True, 10),
                        "the shell has the focus")
        self.log.clear()
        other = FakeWindow(display, "Another program")
        self.addCleanup(other.stop)
        harness.xdotool(display, "windowactivate", "--sync", other.wid)
        self.log.wait(lambda events: payloads(events, "focus_changed"), "the focus going")
        self.assertEqual(self.log.of("focus_changed"), [{"focused": False}])
        self.assertIs(self.op("is_focused"), False)
        harness.xdotool(display, "windowactivate", "--sync", self.shell.window())
        self.log.wait(lambda events: len(payloads(events, "focus_changed")) == 2,
                      "the focus coming back")
        self.assertEqual(self.log.of("focus_changed"), [{"focused": False}, {"focused": True}])
        self.assertIs(self.op("is_focused"), True)

    def test_e_scale_factor_changed(self):
        for scale in (2, 1):
            with self.subTest(scale=scale):
                self.log.clear()
                want = (1280 * scale, 800 * scale)
                self.settings_daemon.set(**{"Gdk/WindowScalingFactor": scale})
                self.log.wait(lambda events: payloads(events, "scale_factor_changed")
                              and [size_of(p) for p in payloads(events, "resized")][-1:] == [want],
                              "scale %d and its size" % scale)
                self.assertEqual(self.log.of("scale_factor_changed"), [scale])
                self.assertEqual(self.op("scale_factor"), scale)
                self.assertEqual(size_of(self.op("inner_size")), want)
                self.assertEqual(self.shell.state().size, want)
                # The page hears of the scale before the sizes in its pixels.
                names = [event for event, _ in self.log.events]
                self.assertLess(names.index("scale_factor_changed"), names.index("resized"))
                self.assert_no_repeats("resized")
                css = self.assert_ok(self.page.run(
                    "return [window.devicePixelRatio, window.innerWidth, window.innerHeight];"))
                self.assertEqual(css, [scale, 1280, 800])

    def test_f_theme_changed(self):
        for name, theme in [("Adwaita-dark", "dark"), ("Adwaita", "light")]:
            with self.subTest(name=name):
                self.log.clear()
                self.settings_daemon.set(**{"Net/ThemeName": name})
                self.log.wait(lambda events: payloads(events, "theme_changed"), "the theme " + name)
                self.assertEqual(self.log.of("theme_changed"), [{"theme": theme}])
                self.assertEqual(self.op("theme"), theme)
        # Another light theme is no change to tell.
        self.log.clear()
        self.settings_daemon.set(**{"Net/ThemeName": "HighContrast"})
        self.settings_daemon.set(**{"Net/ThemeName": "Adwaita"})
        time.sleep(1.0)
        self.assertEqual(self.log.take(), [])

    def test_g_targets_and_unlisten(self):
        self.assert_ok(self.page.run("""
          window.byTarget = {main: 0, other: 0, view: 0};
          const t = window.__TAVRO__;
          const count = (key) => () => { window.byTarget[key]++; };
          await t.listen("resized", count("main"), {target: {kind: "window", label: "main"}});
          await t.listen("resized", count("other"), {target: {kind: "window", label: "other"}});
          await t.listen("resized", count("view"), {target: {kind: "webview", label: "main"}});
          return 1;"""))
        harness.xdotool(self.shell.display, "windowsize", self.shell.window(), "1300", "820")
        self.log.wait(lambda events: payloads(events, "resized"), "resized")
        self.assertEqual(self.assert_ok(self.page.run("return window.byTarget;")),
                         {"main": 1, "other": 0, "view": 0})
        # Unlistened: nothing more reaches the page's first listeners.
        self.assert_ok(self.page.run("""
          for (const stop of window.stopHearing) await stop();
          return 1;"""))
        self.log.clear()
        harness.xdotool(self.shell.display, "windowsize", self.shell.window(), "1280", "800")
        harness.deadline_poll(lambda: size_of(self.op("inner_size")) == (1280, 800), 10)
        time.sleep(1.0)
        self.assertEqual(self.log.take(), [])
        self.assertEqual(self.assert_ok(self.page.run("return window.byTarget;")),
                         {"main": 2, "other": 0, "view": 0})

    def test_z_no_warnings_on_stderr(self):
        self.shell.alive()
        self.assertEqual(self.shell.stderr(), "")


class WaylandWindowEventsTest(WindowEventChecks, DriverPageTestCase):
    display_server = "wayland"

    def test_a_resized(self):
        self.save_and_hear_size("windowed", 1600, 900, (1600, 900))
        self.save_and_hear_size("fullscreen", 1600, 900, harness.SCREEN)
        self.save_and_hear_size("windowed", 1280, 800, (1280, 800))
        # The compositor keeps the position to itself: no moved, whatever happened.
        self.assertEqual(self.log.of("moved"), [])

    def test_b_maximized(self):
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        self.log.wait(lambda events: payloads(events, "resized")
                      and size_of(payloads(events, "resized")[-1]) != (1280, 800), "maximised")
        self.assertEqual(self.log.of("resized")[-1], self.op("inner_size"))
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        self.log.wait(lambda events: [size_of(p) for p in payloads(events, "resized")][-1:]
                      == [(1280, 800)], "back from maximised")
        self.assert_no_repeats("resized")
        self.assertEqual(self.log.of("moved"), [])


if __name__ == "__main__":
    unittest.main()
