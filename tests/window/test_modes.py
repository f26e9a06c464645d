"""The three display modes on the live window and the switches between them, through
save_settings from an admitted page, read back from X (frame, fullscreen state, client size) and
from the host's own window queries. One run of the shell on a fresh profile."""

import unittest

import harness
from harness import ModeChecks, DriverPageTestCase, page_form


class ModesTest(ModeChecks, DriverPageTestCase):
    def test_a_starts_windowed_at_the_defaults(self):
        state = self.check_window("windowed", 1280, 800)
        self.assertEqual(state.min_size, harness.MIN_INNER)

    def test_b_switches(self):
        # Every pair of modes is crossed at least once, in both directions.
        steps = [
            ("borderless", 1600, 900),   # windowed -> borderless
            ("fullscreen", 1280, 720),   # borderless -> fullscreen; the stored size plays no part
            ("windowed", 1920, 1080),    # fullscreen -> windowed
            ("fullscreen", 2560, 1440),  # windowed -> fullscreen
            ("borderless", 1280, 720),   # fullscreen -> borderless
            ("borderless", 1920, 1080),  # borderless, new size only
            ("windowed", 1280, 720),     # borderless -> windowed
            ("windowed", 1600, 900),     # windowed, new size only
        ]
        for mode, width, height in steps:
            with self.subTest(mode=mode, width=width, height=height):
                self.save_and_check(mode, width, height)

    def test_c_refused_values_apply_the_defaults(self):
        self.save_and_check("borderless", 1920, 1080)
        self.save_and_check("borderless", 1366, 768, stored=("windowed", 1280, 800))
        self.save_and_check("fullscreen", 1920, 1080)
        self.save_and_check("Fullscreen", 1920, 1080, stored=("windowed", 1280, 800))

    def test_d_same_settings_twice(self):
        for mode, width, height in [("fullscreen", 1920, 1080), ("borderless", 1600, 900),
                                    ("windowed", 1280, 800)]:
            with self.subTest(mode):
                first = self.save_and_check(mode, width, height)
                second = self.save_and_check(mode, width, height)
                self.assertEqual(first.summary(), second.summary())
                self.assertEqual(first.states, second.states)

    def test_e_rapid_changes_end_in_the_last_one(self):
        # Calls in a row, each awaited but with no pause for the window system in between:
        # the window must end in the last call's state, not in one the WM put back.
        sequence = [("fullscreen", 1280, 800), ("windowed", 1920, 1080), ("fullscreen", 1280, 800),
                    ("borderless", 1280, 720), ("fullscreen", 1280, 800), ("windowed", 1600, 900)]
        for _ in range(2):
            calls = ",".join('[%d,%d,"%s"]' % (w, h, m) for m, w, h in sequence)
            report = self.page.run("""
                const out = [];
                for (const [width, height, mode] of [%s])
                  out.push(await window.__TAVRO__.invoke("save_settings", {width, height, mode}));
                return out;""" % calls)
            self.assert_ok(report, [page_form(w, h, m) for m, w, h in sequence])
            self.check_window(*sequence[-1])
            sequence.reverse()

    def test_f_toggle_maximize(self):
        self.save_and_check("windowed", 1280, 800)
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        state = harness.deadline_poll(lambda: self.shell.state().maximized, 10,
                                      alive=self.shell.alive)
        self.assertTrue(state, repr(self.shell.state()))
        self.assert_ok(self.page.invoke("window.is_maximized"), True)
        self.assert_ok(self.page.invoke("window.toggle_maximize"))
        self.wait_window_state(self.shell, {"fullscreen": False, "framed": True,
                                            "size": (1280, 800)})
        self.assertFalse(self.shell.state().maximized)
        self.assert_ok(self.page.invoke("window.is_maximized"), False)

    def test_z_no_warnings_on_stderr(self):
        # Everything above ran in this one process; a user's terminal would have shown this.
        self.shell.alive()
        self.assertEqual(self.shell.stderr(), "")


# A click anywhere asks for the whole document in fullscreen (the Fullscreen API wants a real
# gesture); what came of it is kept.
ARM_FULLSCREEN = """
window.fullscreenOutcome = null;
document.addEventListener("click", () => {
  document.documentElement.requestFullscreen().then(
    () => { window.fullscreenOutcome = {entered: document.fullscreenElement !== null,
                                        css: [window.innerWidth, window.innerHeight]}; },
    (e) => { window.fullscreenOutcome = {refused: String(e)}; });
}, {once: true});
return true;
"""


class PageFullscreenTest(ModeChecks, DriverPageTestCase):
    """The page cannot make the window fullscreen: an element's requestFullscreen() stays inside
    the window, and the display mode stays the player's setting. A page's menu bar is not shown
    over a fullscreen game."""

    def test_a_element_fullscreen_stays_in_the_window(self):
        self.check_window("windowed", 1280, 800)
        self.assert_ok(self.page.run(ARM_FULLSCREEN))
        self.shell.click(640, 400)
        outcome = harness.deadline_poll(
            lambda: self.assert_ok(self.page.run("return window.fullscreenOutcome;")), 10,
            alive=self.shell.alive)
        self.assertTrue(outcome, "the click never reached the page")
        # The element fills the web view, which is the window's whole client area.
        self.assertEqual(outcome, {"entered": True, "css": [1280, 800]})
        self.check_window("windowed", 1280, 800)
        self.assert_ok(self.page.invoke("load_settings"), page_form(1280, 800, "windowed"))
        # Leaving it leaves the window as it is too.
        self.assert_ok(self.page.run("await document.exitFullscreen(); "
                                     "return document.fullscreenElement;"), None)
        self.check_window("windowed", 1280, 800)
        # The player's own setting still works afterwards.
        self.save_and_check("fullscreen", 1280, 800)
        self.save_and_check("windowed", 1280, 800)

    def view_height(self):
        return self.assert_ok(self.page.invoke("webview.size"))["height"]

    def test_b_menu_bar_hidden_in_fullscreen(self):
        self.save_and_check("windowed", 1280, 800)
        item = self.assert_ok(self.page.invoke("menu.new", {"kind": "item", "text": "Deal"}))
        game = self.assert_ok(self.page.invoke("menu.new", {"kind": "submenu", "text": "Game",
                                                            "items": [item]}))
        bar = self.assert_ok(self.page.invoke("menu.new", {"kind": "menu", "items": [game]}))
        self.assert_ok(self.page.invoke("menu.set_as_window_menu", {"rid": bar}), None)
        self.assertTrue(harness.deadline_poll(lambda: self.view_height() < 800, 10),
                        "the bar is shown in a window")
        self.save_and_check("fullscreen", 1280, 800)
        screen_height = self.screen[1]
        self.assertTrue(harness.deadline_poll(lambda: self.view_height() == screen_height, 10),
                        "the web view is %d high on a %d screen" % (self.view_height(),
                                                                    screen_height))
        self.save_and_check("windowed", 1280, 800)
        self.assertTrue(harness.deadline_poll(lambda: self.view_height() < 800, 10),
                        "the bar is back in a window")
        self.assert_ok(self.page.invoke("menu.set_as_window_menu", {"rid": None}), None)


if __name__ == "__main__":
    unittest.main()
