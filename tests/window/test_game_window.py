"""What the window offers around a game: its background before the first paint, the context menu,
and one window however often the program is started."""

import os
import socket
import subprocess
import sys
import time
import unittest

import harness
from harness import WindowTestCase

# Half-way between the placeholder's near-black and white.
BRIGHTNESS_LIMIT = 0.5


class FirstPaintTest(WindowTestCase):

    def test_window_is_dark_before_the_page_paints(self):
        # A server that takes the connection and never answers: the window is mapped and stays
        # before the first paint of any page.
        silent = socket.socket()
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        url = "http://127.0.0.1:%d/" % silent.getsockname()[1]
        watcher = harness.MapWatcher(self.xserver.display)
        self.test_parts.append(watcher)
        shell = self.start_shell(self.profile(), url=url)
        harness.deadline_poll(watcher.seen, 30, interval=0.02, alive=shell.alive)
        wid = shell.window()
        # Screenshots from the mapping on, for as long as the toolkit takes to draw the window
        # (a window not drawn yet reads black; the theme's background would read white).
        readings = []
        end = time.monotonic() + 2
        while time.monotonic() < end:
            readings.append(round(harness.mean_brightness(self.xserver.display, wid), 3))
        print("\n  mean brightness after mapping: %s" % readings)
        self.assertLess(max(readings), BRIGHTNESS_LIMIT, readings)


# A text field, a spot with nothing on it, and a spot whose own contextmenu handler takes the
# click; every contextmenu event the page sees is counted.
MENU_PAGE = """
document.body.style.margin = "0";
document.body.innerHTML =
  '<input id="field" value="some words" style="position:fixed;left:40px;top:40px;' +
  'width:400px;height:40px;font-size:20px">' +
  '<div id="own" style="position:fixed;left:40px;top:300px;width:200px;height:100px"></div>';
window.menus = [];
document.addEventListener("contextmenu", (e) => window.menus.push(e.target.id || e.target.tagName));
document.getElementById("own").addEventListener("contextmenu", (e) => e.preventDefault());
return true;
"""
FIELD = (200, 60)
NOTHING = (700, 500)
OWN = (100, 350)


class ContextMenuTest(WindowTestCase):

    def start(self, extra_env=None):
        page = self.server(3001)
        shell = self.start_shell(self.profile(), server=page, extra_env=extra_env)
        page.wait_hello()
        self.assert_ok(page.run(MENU_PAGE))
        return page, shell

    def right_click(self, shell, page, spot, count):
        """Right-clicks `spot` (window coordinates) and waits until the page has seen it."""
        harness.xdotool(shell.display, "mousemove", "--window", shell.window(), str(spot[0]),
                        str(spot[1]), "click", "3")
        got = page.wait(lambda: len(self.menus(page)) >= count, 10)
        self.assertTrue(got, "the page saw no contextmenu event at %s" % (spot,))

    def menus(self, page):
        return self.assert_ok(page.run("return window.menus;"))

    def wait_menu(self, watcher, shell):
        mapped = harness.deadline_poll(watcher.seen, 10, interval=0.05, alive=shell.alive)
        self.assertTrue(mapped, "no menu window appeared")
        return mapped

    def test_menu_only_in_a_text_field(self):
        page, shell = self.start()
        watcher = harness.MapWatcher(self.xserver.display)
        self.test_parts.append(watcher)
        # Nothing there, and a spot whose page handler wins: no menu of the engine's own. The
        # field's menu comes after both; a menu for either of them would have been mapped first.
        self.right_click(shell, page, NOTHING, 1)
        self.right_click(shell, page, OWN, 2)
        self.right_click(shell, page, FIELD, 3)
        mapped = self.wait_menu(watcher, shell)
        self.assertEqual(self.menus(page), ["HTML", "own", "field"])
        time.sleep(0.5)  # a second window for the same click would come right after the first
        self.assertEqual(len(watcher.seen()), 1, "more than one menu: %s" % watcher.seen())
        # It opened at the pointer, over the field.
        origin = harness.WindowState(self.xserver.display, shell.window()).position
        menu = harness.parse_xwininfo(harness.run_x(self.xserver.display,
                                                    ["xwininfo", "-id", mapped[0]]))
        self.assertLess(abs(menu["x"] - (origin[0] + FIELD[0])), 60, menu)
        self.assertLess(abs(menu["y"] - (origin[1] + FIELD[1])), 60, menu)
        # Which entries it holds is the unit tests' business (tests/unit/recovery).

    def test_inspect_element_with_developer_tools(self):
        page, shell = self.start({"TAVRO_DEVTOOLS": "1"})
        watcher = harness.MapWatcher(self.xserver.display)
        self.test_parts.append(watcher)
        self.right_click(shell, page, NOTHING, 1)
        self.wait_menu(watcher, shell)


# Every key the page hears, with its modifiers.
KEYS_PAGE = """
window.keys = [];
document.addEventListener("keydown", (e) =>
  window.keys.push((e.ctrlKey ? "ctrl+" : "") + (e.shiftKey ? "shift+" : "") + e.key.toLowerCase()));
return true;
"""


class InspectorTest(WindowTestCase):
    """GTK's Inspector (Ctrl+Shift+I, Ctrl+Shift+D) opens over the game only with the developer
    tools. No settings backend here: GTK's own default, the key binding on, applies."""

    def start(self, extra_env=None):
        page = self.server(3001)
        shell = self.start_shell(self.profile(), server=page, extra_env=extra_env)
        page.wait_hello()
        self.assert_ok(page.run(KEYS_PAGE))
        return page, shell

    def other_windows(self, shell):
        """The shell's managed top-level windows besides the game's (the Inspector has two on GTK
        4.8, neither titled as such)."""
        others = []
        for wid in harness.client_list(self.xserver.display):
            props = harness.parse_xprop(harness.run_x(
                self.xserver.display, ["xprop", "-id", wid, "-notype", "WM_CLASS"], check=False))
            if int(wid, 16) != int(shell.window(), 16) and harness.IDENTIFIER in (
                    props.get("WM_CLASS") or []):
                others.append(wid)
        return others

    def test_closed_to_players(self):
        page, shell = self.start()
        shell.press("ctrl+shift+i", "ctrl+shift+d")
        heard = page.wait(lambda: {"ctrl+shift+i", "ctrl+shift+d"} <= set(
            self.assert_ok(page.run("return window.keys;"))), 10)
        self.assertTrue(heard, "the keys never reached the window")
        # The Inspector's window follows its key at once; three seconds are ample.
        harness.deadline_poll(lambda: self.other_windows(shell), 3, alive=shell.alive)
        self.assertEqual(self.other_windows(shell), [])
        shell.alive()

    def test_open_with_developer_tools(self):
        page, shell = self.start({"TAVRO_DEVTOOLS": "1"})
        shell.press("ctrl+shift+i")
        self.assertTrue(harness.deadline_poll(lambda: self.other_windows(shell), 10,
                                              alive=shell.alive), "no Inspector window")


class OneInstanceTest(WindowTestCase):

    def test_second_start_raises_the_first_and_ends(self):
        first_user = self.profile()
        page = self.server(3001)
        first = self.start_shell(first_user, server=page)
        page.wait_hello()
        wid = first.window()
        display = self.xserver.display

        # Another window takes the focus.
        other = subprocess.Popen([sys.executable, os.path.join(harness.HERE, "xclient.py"),
                                  "fake", "someone else"], env=harness.x_env(display),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(other.wait, 10)
        self.addCleanup(other.stdout.close)
        self.addCleanup(other.stdin.close)
        other_wid = other.stdout.readline().strip()
        self.assertTrue(harness.deadline_poll(
            lambda: int(active_window(display), 16) == int(other_wid, 16), 10),
            "the other window never took the focus")

        # The second start: its own, empty profile, the same session.
        watcher = harness.MapWatcher(display)
        self.test_parts.append(watcher)
        second_user = self.profile()
        second = self.start_shell(second_user, url=page.origin + "/")
        code = second.wait_exit(timeout=30)
        self.assertEqual(code, 0, "ended with %s; stderr:\n%s"
                         % (harness.describe_status(code), second.stderr()))
        self.assertEqual(second.stderr(), "")
        # One line says why no window opened, and that this start's address was not taken.
        with open(second.stdout_path, encoding="utf-8") as out:
            self.assertEqual(out.read(), "Tavro is already running: its window was brought to "
                             "the front. The address in TAVRO_DESKTOP_URL was not opened: %s/\n"
                             % page.origin)
        # No settings file, no engine data (the toolkit's GL driver may leave its shader cache).
        self.assertEqual(os.listdir(second_user.config), [])
        for folder in (second_user.data, second_user.cache):
            self.assertNotIn(harness.IDENTIFIER, os.listdir(folder), folder)

        # The first shell's window came to the front; no window was added.
        self.assertTrue(harness.deadline_poll(
            lambda: int(active_window(display), 16) == int(wid, 16), 10),
            "the first window was not raised; active: %s" % active_window(display))
        stacking = harness.parse_xprop(harness.run_x(
            display, ["xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"]))
        self.assertEqual(int(stacking["_NET_CLIENT_LIST_STACKING"][-1], 16), int(wid, 16))
        self.assertEqual(watcher.maps(), [])
        self.assertEqual(len(page.hellos), 1)
        self.assert_ok(page.invoke("app.name"), "Tavro")
        first.alive()

    def test_without_a_session_bus_each_start_runs_alone(self):
        page = self.server(3001)
        user = self.profile()
        shell = self.start_shell(user, server=page, bus=False)
        page.wait_hello()
        self.assertEqual(user.read_settings(), harness.DEFAULT_SETTINGS_FILE)
        shell.alive()


def active_window(display):
    props = harness.parse_xprop(harness.run_x(display, ["xprop", "-root", "-notype",
                                                        "_NET_ACTIVE_WINDOW"]))
    return (props.get("_NET_ACTIVE_WINDOW") or ["0x0"])[0]


class BusNameTakenTest(WindowTestCase):
    """Any program of the session can take the shell's name on the bus before it starts. One that
    does not answer (hung, or hostile) must not keep the game from starting: the start runs on its
    own, as it does without a bus, and says why in one line."""

    LINE = ("the running instance (com.fennickworks.tavro on the session bus) did not answer "
            "within 3 s; starting a separate one\n")

    def take_the_name(self, mode):
        squatter = subprocess.Popen(
            [sys.executable, os.path.join(harness.HERE, "bus_squatter.py"), harness.IDENTIFIER,
             mode], env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                         "DBUS_SESSION_BUS_ADDRESS": self.bus.address},
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(squatter.stdout.readline().strip(), "ready")
        return squatter

    def test_a_start_runs_on_its_own_when_the_names_owner_does_not_answer(self):
        page = self.server(3001)
        for mode in ("silent", "describe", "refuse"):
            with self.subTest(mode=mode):
                squatter = self.take_the_name(mode)
                try:
                    user = self.profile()
                    shell = self.start_shell(user, server=page)
                    hello = page.wait_hello(count=len(page.hellos) + 1, timeout=60)
                    self.assertTrue(hello)
                    shell.window()
                    self.assert_ok(page.invoke("app.name"), "Tavro")
                    page.run("return await window.__TAVRO__.invoke('quit_app');", wait=False)
                    code = shell.wait_exit(timeout=20)
                    self.assertEqual(code, 0, harness.describe_status(code))
                    self.assertEqual(shell.stderr(), self.LINE)
                    # Its settings are written as any first start's are.
                    self.assertEqual(user.read_settings(), harness.DEFAULT_SETTINGS_FILE)
                finally:
                    squatter.stdin.close()
                    squatter.wait(10)
                    squatter.stdout.close()


if __name__ == "__main__":
    unittest.main()
