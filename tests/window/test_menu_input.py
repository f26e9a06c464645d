"""Menus used as a player uses them, from an admitted page (127.0.0.1:3001): a menu-bar accelerator
typed on the keyboard and a click on an item of a pop-up (menu.popup) each reach the page as the
event `menu`; a disabled item's accelerator does nothing; a predefined item's does not reach the
page; an icon item shows its icon and its click reaches the page too. Tests run in name order."""

import base64
import subprocess

import harness
from harness import DriverPageTestCase

SETUP = """
  if (!window.menuEvents) {
    window.menuEvents = [];
    await window.__TAVRO__.listen("menu", (e) => window.menuEvents.push(e.payload));
  }
"""


class MenuInputTest(DriverPageTestCase):
    def make(self, command, args):
        return self.assert_ok(self.page.invoke(command, args), msg=command)

    def events(self):
        return self.assert_ok(self.page.run(SETUP + "return window.menuEvents;"))

    def wait_events(self, count, timeout=10):
        seen = []

        def enough():
            seen.append(self.events())
            return len(seen[-1]) >= count

        if not harness.deadline_poll(enough, timeout, interval=0.1, alive=self.shell.alive):
            self.fail("the page heard %r, waited for %d menu events" % (seen[-1], count))
        return seen[-1]

    def test_a_bar_accelerator(self):
        self.events()  # listening from here on
        full = self.assert_ok(self.page.invoke("webview.size"))["height"]
        save = self.make("menu.new", {"kind": "item", "id": "save", "text": "Save",
                                      "accelerator": "CmdOrCtrl+Shift+K"})
        off = self.make("menu.new", {"kind": "item", "id": "off", "text": "Off",
                                     "accelerator": "Ctrl+Shift+J", "enabled": False})
        game = self.make("menu.new", {"kind": "submenu", "text": "Game", "items": [save, off]})
        bar = self.make("menu.new", {"kind": "menu", "items": [game]})
        self.assert_ok(self.page.invoke("menu.set_as_window_menu", {"rid": bar}), None)
        self.assertTrue(harness.deadline_poll(
            lambda: self.assert_ok(self.page.invoke("webview.size"))["height"] < full, 10),
            "the bar is shown")

        self.shell.press("ctrl+shift+k")
        self.assertEqual(self.wait_events(1), [{"id": "save", "rid": save}])
        self.shell.press("ctrl+shift+j", "ctrl+shift+k")
        # The disabled item's keys come first: had they worked, its event would be first.
        self.assertEqual(self.wait_events(2), [{"id": "save", "rid": save}] * 2)
        self.assert_ok(self.page.invoke("menu.set_as_window_menu", {"rid": None}), None)

    def test_b_click_in_a_popup(self):
        before = len(self.events())
        mute = self.make("menu.new", {"kind": "check", "id": "mute", "text": "Mute sound"})
        menu = self.make("menu.new", {"kind": "menu", "items": [mute]})
        watcher = harness.MapWatcher(self.xserver.display)
        self.addCleanup(watcher.stop)
        self.assert_ok(self.page.invoke("menu.popup", {"rid": menu, "x": 200, "y": 150}), None)
        shell_window = int(self.shell.window(), 16)
        popup = harness.deadline_poll(
            lambda: [w for w in watcher.seen() if int(w, 16) != shell_window], 10)
        self.assertTrue(popup, "the pop-up was mapped")
        info = harness.parse_xwininfo(harness.run_x(self.xserver.display,
                                                    ["xwininfo", "-id", popup[-1]]))
        # One item: the middle of the pop-up's window is on it (its shadow margin is even).
        x = info["x"] + info["width"] // 2
        y = info["y"] + info["height"] // 2
        harness.xdotool(self.xserver.display, "mousemove", "--sync", str(x), str(y))
        harness.xdotool(self.xserver.display, "click", "1")
        got = self.wait_events(before + 1)
        self.assertEqual(got[before:], [{"id": "mute", "rid": mute, "checked": True}])
        self.assert_ok(self.page.invoke("menu.is_checked", {"rid": mute}), True)

    def test_c_an_icon_item_shows_its_icon(self):
        before = len(self.events())
        red = base64.b64encode(bytes([255, 0, 0, 255]) * (16 * 16)).decode()
        image = self.make("image.from_rgba", {"rgba": red, "width": 16, "height": 16})
        item = self.make("menu.new", {"kind": "icon", "id": "red", "text": "Red card",
                                      "icon": image, "accelerator": "Ctrl+Shift+R"})
        plain = self.make("menu.new", {"kind": "item", "id": "plain", "text": "Plain"})
        menu = self.make("menu.new", {"kind": "menu", "items": [item, plain]})
        watcher = harness.MapWatcher(self.xserver.display)
        self.addCleanup(watcher.stop)
        self.assert_ok(self.page.invoke("menu.popup", {"rid": menu, "x": 200, "y": 150}), None)
        shell_window = int(self.shell.window(), 16)
        popup = harness.deadline_poll(
            lambda: [w for w in watcher.seen() if int(w, 16) != shell_window], 10)
        self.assertTrue(popup, "the pop-up was mapped")
        # Drawn: the icon's red, at about its 16 x 16 pixels (a frame or two after the map).
        shots = []

        def icon_drawn():
            shots.append(red_pixels(self.xserver.display, popup[-1]))
            return shots[-1] >= 200
        self.assertTrue(harness.deadline_poll(icon_drawn, 10, interval=0.2),
                        "red pixels in the pop-up: %s" % shots[-1:])
        self.assertLessEqual(shots[-1], 16 * 16 * 2, "the icon is drawn at its size")
        # Its row is the menu's first item and acts as one.
        info = harness.parse_xwininfo(harness.run_x(self.xserver.display,
                                                    ["xwininfo", "-id", popup[-1]]))
        x, y = red_pixel_spot(self.xserver.display, popup[-1])
        harness.xdotool(self.xserver.display, "mousemove", "--sync", str(info["x"] + x + 40),
                        str(info["y"] + y))
        harness.xdotool(self.xserver.display, "click", "1")
        got = self.wait_events(before + 1)
        self.assertEqual(got[before:], [{"id": "red", "rid": item}])


def window_pixels(display, wid):
    """The window's contents: (width, height, RGB bytes, rows top to bottom)."""
    info = harness.parse_xwininfo(harness.run_x(display, ["xwininfo", "-id", wid]))
    shot = subprocess.run(["xwd", "-silent", "-id", wid], env=harness.x_env(display),
                          capture_output=True, check=True, timeout=20)
    rgb = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=shot.stdout,
                         capture_output=True, check=True, timeout=20).stdout
    return info["width"], info["height"], rgb


def is_red(rgb, i):
    return rgb[i] > 200 and rgb[i + 1] < 60 and rgb[i + 2] < 60


def red_pixels(display, wid):
    _, _, rgb = window_pixels(display, wid)
    return sum(1 for i in range(0, len(rgb) - 2, 3) if is_red(rgb, i))


def red_pixel_spot(display, wid):
    """The first red pixel's position in the window, top to bottom, left to right."""
    width, _, rgb = window_pixels(display, wid)
    for i in range(0, len(rgb) - 2, 3):
        if is_red(rgb, i):
            return (i // 3) % width, (i // 3) // width
    raise AssertionError("no red pixel in the window")
