"""Menus used as a player uses them, from an admitted page (127.0.0.1:3001): a menu-bar accelerator
typed on the keyboard and a click on an item of a pop-up (menu.popup) each reach the page as the
event `menu`; a disabled item's accelerator does nothing; a predefined item's does not reach the
page. Tests run in name order."""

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
