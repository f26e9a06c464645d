"""The display modes and every switch between them on a Wayland display (weston, headless,
GDK_BACKEND=wayland), read back through the host's window queries only: on Wayland nothing
outside the program can see a window's size or state, so the page API is the reading. The web
view must fill the client area exactly, and fullscreen must cover the output."""

import re
import unittest

import harness
import test_modes
from harness import ModeChecks, DriverPageTestCase


class WaylandModesTest(test_modes.ModesTest):
    display_server = "wayland"

    def test_a_starts_windowed_at_the_defaults(self):
        self.check_window("windowed", 1280, 800)

    def test_f_toggle_maximize(self):
        # With no panel, a maximised window gets the whole output, its own title bar included.
        self.save_and_check("windowed", 1280, 800)
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        state = self.wait_page_state({"maximized": True, "outer": self.screen})
        self.assertEqual(state.size[0], self.screen[0])
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        self.wait_page_state({"maximized": False, "fullscreen": False, "framed": True,
                              "size": (1280, 800)})

    def test_z_no_warnings_on_stderr(self):
        # Two lines come from the bare test display, never from a desktop session: weston's
        # headless backend has no seat (no keyboard to ask for), and no desktop portal serves
        # GTK's settings on this private bus. Anything else is the shell's.
        self.shell.alive()
        self.assertEqual(without_headless_noise(self.shell.stderr()), "")


HEADLESS_NOISE = re.compile(
    r"^\(.*\): Gdk-(CRITICAL \*\*: [0-9:.]+: gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed"
    r"|WARNING \*\*: [0-9:.]+: Failed to read portal settings: .*org\.freedesktop\.portal\.Desktop.*)$")


def without_headless_noise(text):
    return "\n".join(line for line in text.splitlines()
                     if line.strip() and not HEADLESS_NOISE.match(line))


class WaylandMinimumSizeTest(ModeChecks, DriverPageTestCase):
    """An output smaller than the minimum inner size. A floating window keeps its minimum even
    where the compositor would bound it by the output; a maximised or fullscreen one must take
    the compositor's size exactly (a larger buffer is a protocol error that ends the program)."""

    display_server = "wayland"
    screen = (800, 500)

    def test_minimum_held_while_floating(self):
        self.assert_ok(self.page.invoke("load_settings"), harness.page_form(1280, 800, "windowed"))
        floating = {"fullscreen": False, "maximized": False, "framed": True,
                    "size": harness.MIN_INNER}
        self.wait_page_state(floating)
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        self.wait_page_state({"maximized": True, "outer": self.screen})
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        self.wait_page_state(floating)
        self.save_and_check("fullscreen", 1280, 800)
        # A stored size larger than the output is bounded by it, down to the minimum.
        self.assert_ok(self.page.invoke("save_settings",
                                        {"width": 1280, "height": 720, "mode": "borderless"}))
        self.wait_page_state(dict(floating, framed=False))


if __name__ == "__main__":
    unittest.main()
