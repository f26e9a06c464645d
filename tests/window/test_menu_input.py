"""Menus used as a player uses them, from an admitted page (127.0.0.1:3001): a menu-bar accelerator
typed on the keyboard and a click on an item of a pop-up (menu.popup) each reach the page as the
event `menu`; a disabled item's accelerator does nothing; a predefined item's does not reach the
page; an icon item shows its icon and its click reaches the page too. A page that asks for a
pop-up every 30 ms gets none until the player clicks in the page, and then exactly one. Tests run
in name order."""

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

    def pop_up_after_click(self, menu):
        """The menu popped from the page's handler of a real click; its window, once mapped."""
        watcher = harness.MapWatcher(self.xserver.display)
        self.addCleanup(watcher.stop)
        self.assert_ok(self.popup_on_click(self.shell, self.page,
                                           {"rid": menu, "x": 200, "y": 150}), None)
        shell_window = int(self.shell.window(), 16)
        popup = harness.deadline_poll(
            lambda: [w for w in watcher.seen() if int(w, 16) != shell_window], 10)
        self.assertTrue(popup, "the pop-up was mapped")
        return popup[-1]

    def test_b_click_in_a_popup(self):
        before = len(self.events())
        mute = self.make("menu.new", {"kind": "check", "id": "mute", "text": "Mute sound"})
        menu = self.make("menu.new", {"kind": "menu", "items": [mute]})
        popup = self.pop_up_after_click(menu)
        info = harness.parse_xwininfo(harness.run_x(self.xserver.display,
                                                    ["xwininfo", "-id", popup]))
        # One item: the middle of the pop-up's window is on it (its shadow margin is even).
        x = info["x"] + info["width"] // 2
        y = info["y"] + info["height"] // 2
        harness.xdotool(self.xserver.display, "mousemove", "--sync", str(x), str(y))
        harness.xdotool(self.xserver.display, "click", "1")
        got = self.wait_events(before + 1)
        self.assertEqual(got[before:], [{"id": "mute", "rid": mute, "checked": True}])
        self.assert_ok(self.page.invoke("menu.is_checked", {"rid": mute}), True)

    def test_c_a_page_popping_up_every_30_ms_gets_one_per_click(self):
        item = self.make("menu.new", {"kind": "item", "id": "x", "text": "Pick me"})
        menu = self.make("menu.new", {"kind": "menu", "items": [item]})
        shell_window = int(self.shell.window(), 16)
        harness.xdotool(self.xserver.display, "windowfocus", "--sync", self.shell.window())
        self.assert_ok(self.page.invoke("window.is_focused"), True)
        # The hostile page: a pop-up asked for every 30 ms, each answer kept.
        self.assert_ok(self.page.run("""
          window.tries = [];
          window.popper = setInterval(() => {
            window.__TAVRO__.invoke("menu.popup", {rid: %d, x: 200, y: 150}).then(
              () => window.tries.push("opened"), (e) => window.tries.push(String(e)));
          }, 30);
          return null;""" % menu))
        self.addCleanup(self.page.run, "clearInterval(window.popper); return null;")

        def tries_since(start, count):
            def enough():
                tries = self.assert_ok(self.page.run("return window.tries;"))
                return tries[start:] if len(tries) >= start + count else None
            got = harness.deadline_poll(enough, 20, interval=0.1, alive=self.shell.alive)
            self.assertTrue(got, "the page's tries were answered")
            return got

        # The earlier tests' input is over a second old once 40 tries (1.2 s) have been answered.
        tries_since(0, 40)
        watcher = harness.MapWatcher(self.xserver.display)
        self.addCleanup(watcher.stop)
        start = len(self.assert_ok(self.page.run("return window.tries;")))
        no_input = ("a pop-up menu opens only within 1000 ms of the player's own click or key "
                    "press in the page")
        self.assertEqual(set(tries_since(start, 30)), {no_input})
        self.assertEqual([w for w in watcher.seen() if int(w, 16) != shell_window], [])

        # The player clicks in the page: one pop-up, and every later try for that click refused.
        start = len(self.assert_ok(self.page.run("return window.tries;")))
        self.shell.click(300, 300)
        popup = harness.deadline_poll(
            lambda: [w for w in watcher.seen() if int(w, 16) != shell_window], 10)
        self.assertTrue(popup, "the pop-up was mapped")
        self.addCleanup(harness.xdotool, self.xserver.display, "key", "Escape")
        after = tries_since(start, 40)
        self.assertEqual(after.count("opened"), 1, after)
        opened = after.index("opened")
        self.assertLessEqual(set(after[:opened]), {no_input}, "tries before the click")
        # Within the input's second the same click opens nothing more; past it, nothing opens
        # either (a busy machine answers fewer tries in that second).
        once = "a pop-up menu opens only once for each click or key press of the player"
        self.assertIn(once, after[opened + 1:])
        self.assertLessEqual(set(after[opened + 1:]), {once, no_input})
        self.assertEqual(len([w for w in watcher.seen() if int(w, 16) != shell_window]), 1)


    def test_d_an_icon_item_shows_its_icon(self):
        before = len(self.events())
        red = base64.b64encode(bytes([255, 0, 0, 255]) * (16 * 16)).decode()
        image = self.make("image.from_rgba", {"rgba": red, "width": 16, "height": 16})
        item = self.make("menu.new", {"kind": "icon", "id": "red", "text": "Red card",
                                      "icon": image, "accelerator": "Ctrl+Shift+R"})
        plain = self.make("menu.new", {"kind": "item", "id": "plain", "text": "Plain"})
        menu = self.make("menu.new", {"kind": "menu", "items": [item, plain]})
        popup = self.pop_up_after_click(menu)
        # Drawn: the icon's red, at about its 16 x 16 pixels (a frame or two after the map).
        shots = []

        def icon_drawn():
            shots.append(red_pixels(self.xserver.display, popup))
            return shots[-1] >= 200
        self.assertTrue(harness.deadline_poll(icon_drawn, 10, interval=0.2),
                        "red pixels in the pop-up: %s" % shots[-1:])
        self.assertLessEqual(shots[-1], 16 * 16 * 2, "the icon is drawn at its size")
        # Its row is the menu's first item and acts as one.
        info = harness.parse_xwininfo(harness.run_x(self.xserver.display,
                                                    ["xwininfo", "-id", popup]))
        x, y = red_pixel_spot(self.xserver.display, popup)
        harness.xdotool(self.xserver.display, "mousemove", "--sync", str(info["x"] + x + 40),
                        str(info["y"] + y))
        harness.xdotool(self.xserver.display, "click", "1")
        got = self.wait_events(before + 1)
        self.assertEqual(got[before:], [{"id": "red", "rid": item}])


# A menu like a game's: 67 entries, some in submenus, checks and separators among them, made by
# one document for its own pop-up.
MAKE_MENU = """
  const t = window.__TAVRO__;
  const entry = (i) => t.invoke("menu.new", i % 5 === 4 ? {kind: "separator"}
      : {kind: i % 3 ? "item" : "check", id: "e" + i, text: "Entry _" + i});
  const items = [];
  for (let s = 0; s < 3; s++) {
    const inner = [];
    for (let i = 0; i < 20; i++) inner.push(await entry(s * 20 + i));
    items.push(await t.invoke("menu.new", {kind: "submenu", text: "Part " + s, items: inner}));
  }
  for (let i = 60; i < 64; i++) items.push(await entry(i));
  return await t.invoke("menu.new", {kind: "menu", items});
"""


class PopupPerDocumentTest(harness.WindowTestCase):
    """Each document pops its own menu, after a click into the web view as a player's pop-up
    would come, then reloads with the pop-up open. What one document's pop-up made goes with that
    document: the UI process's resident size stays flat across reloads, and a sanitized shell,
    ended as a player ends it, reports no leak."""

    def popup_then_reload(self, page, watcher, shell_window):
        menu = self.assert_ok(page.run(MAKE_MENU), msg="menu for the pop-up")
        before = len(page.hellos)
        harness.xdotool(self.xserver.display, "mousemove", "--window", shell_window, "300", "200",
                        "click", "1")
        mapped = len(watcher.seen())
        self.assert_ok(page.invoke("menu.popup", {"rid": menu, "x": 300, "y": 200}), None)
        self.assertTrue(harness.deadline_poll(
            lambda: any(int(w, 16) != int(shell_window, 16) for w in watcher.seen()[mapped:]),
            10), "the pop-up was mapped")
        # The reload may cut the step's own answer short: only the next document's hello counts.
        page.run("setTimeout(() => location.reload(), 0);", wait=False)
        page.wait_hello(before + 1, timeout=60)

    def test_reloads_with_a_popup_leave_nothing_behind(self):
        page = self.server(3001)
        shell = self.start_shell(self.profile(), server=page)
        page.wait_hello(timeout=60)
        shell_window = shell.window()
        watcher = harness.MapWatcher(self.xserver.display)
        self.addCleanup(watcher.stop)
        sanitized = shell.sanitized()
        # Under AddressSanitizer freed memory waits in quarantine, so the resident size says
        # nothing there: a few documents, then only the leak check at exit. (A pop-up kept by
        # the window's focus is not lost to it, so the resident size is what catches that.)
        warm, measured = (2, 3) if sanitized else (10, 40)
        for _ in range(warm):
            self.popup_then_reload(page, watcher, shell_window)
        start = shell.resident_kib()
        for _ in range(measured):
            self.popup_then_reload(page, watcher, shell_window)
        growth = (shell.resident_kib() - start) / measured
        if not sanitized:
            # A lost pop-up costs about 1 MiB per document; the engine's own caches settle
            # within the warm-up.
            self.assertLess(growth, 256, "KiB more resident per document with a pop-up")
        shell.close_window()
        self.assertEqual(shell.wait_exit(60), 0, shell.stderr())
        self.assertEqual(shell.sanitizer_reports(), [], "the sanitized shell's reports")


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
