"""The demo page (demo/) in the real shell, as scripts/run shows it: the page loads with the page
API present, every picture from tavroasset decodes (the build's sample art beside the program),
the settings panel reads the stored settings, an apply through the panel changes the live window,
the page fits the default and the smallest window without scrolling, and the Quit button's command
ends the shell with status 0. With TAVRO_DEMO_SHOTS set, the window is saved there as a PNG at each
size the layout is checked at."""

import os
import subprocess
import sys
import time
import unittest

import harness
from harness import (MIN_INNER, WindowTestCase, expected_window, page_form, written_form,
                     xdotool)

sys.path.insert(0, os.path.join(harness.HERE, "..", "..", "demo"))
from serve import DemoServer  # noqa: E402

CARDS = ["ember-drake", "tide-warden", "grove-sentinel", "storm-caller", "night-fox"]
# The page's parts from top to bottom, as its layout report names them.
PARTS = ["header", "status", "hand", "panels", "footer"]


def demo_server():
    # Port 3001 is the development origin the access table admits; another test run on this
    # machine may hold it for a while.
    return harness.when_free(lambda: DemoServer(3001, driven=True).start(), 120)


class DemoPageTest(WindowTestCase):
    binary = None  # the build's program; a subclass may run an installed one
    shots_prefix = "demo"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.demo = None
        try:
            cls.demo = demo_server()
            cls.user = cls.profile()
            cls.shell = cls.start_shell(cls.user, url=cls.demo.url, binary=cls.binary)
            cls.ready = cls.wait_for(cls.demo.wait_ready, 90, "the demo page's ready report")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "demo", None) is not None:
            cls.demo.stop()
        super().tearDownClass()

    @classmethod
    def wait_for(cls, wait, timeout, what):
        def arrived():
            value = wait(0.5)  # blocks until the page reports, so the poll needs no pause
            return None if value is None else [value]

        got = harness.deadline_poll(arrived, timeout, interval=0, alive=cls.shell.alive)
        if got is None:
            raise AssertionError("no %s within %ss" % (what, timeout))
        return got[0]

    def step(self, step):
        self.demo.push(step)
        report = self.wait_for(self.demo.wait_report, 30, "report of the %s step" % step["action"])
        self.assertEqual(report["action"], step["action"])
        return report

    def apply(self, mode, width, height):
        return self.step({"action": "apply", "mode": mode, "width": width, "height": height})

    def test_a_page_runs_in_the_shell_with_its_art(self):
        self.assertIs(self.ready["shell"], True)
        art = self.ready["art"]
        undecoded = [a["src"] for a in art if not a["naturalWidth"] > 0]
        self.assertEqual(undecoded, [])
        sources = [a["src"] for a in art]
        for card in CARDS:
            self.assertIn("https://tavroasset.localhost/cards/painted/%s.png" % card, sources)
        for name in ["avatars/fennick.png", "brand/logo.png", "favicon.ico", "bg-ingame.png"]:
            self.assertIn("https://tavroasset.localhost/" + name, sources)
        # The painted cards are the size the painter makes, not some placeholder.
        cards = [a for a in art if "/cards/painted/" in a["src"]]
        self.assertEqual({(a["naturalWidth"], a["naturalHeight"]) for a in cards}, {(300, 420)})

    def test_b_panel_reads_the_settings_and_the_application(self):
        self.assertEqual(self.ready["settings"], {"ok": True, "value": page_form(1280, 800, "windowed")})
        info = self.ready["info"]
        self.assertEqual(info["name"], {"ok": True, "value": "Tavro"})
        self.assertEqual(info["version"], {"ok": True, "value": "0.5.0"})
        self.assertEqual(info["identifier"], {"ok": True, "value": "com.fennickworks.tavro"})
        self.assertEqual(info["fullscreen"], {"ok": True, "value": False})
        self.assertEqual(info["size"], {"ok": True, "value": {"width": 1280, "height": 800}})

    def test_c_apply_changes_the_window(self):
        for mode, width, height in [("borderless", 1600, 900), ("fullscreen", 1920, 1080),
                                    ("windowed", 1280, 720)]:
            with self.subTest(mode=mode):
                report = self.apply(mode, width, height)
                self.assertEqual(report["outcome"], {"ok": True, "value": page_form(width, height, mode)})
                self.assertEqual(self.user.read_settings(), written_form(width, height, mode))
                want = expected_window(mode, width, height, screen=self.screen)
                self.wait_window_state(self.shell, want)
                # Once the window manager has done its part, the panel's facts agree with X.
                info = self.step({"action": "info"})["info"]
                self.assertEqual(info["fullscreen"], {"ok": True, "value": want["fullscreen"]})
                self.assertEqual(info["size"], {"ok": True, "value": dict(zip(("width", "height"), want["size"]))})

    def test_d_a_refused_size_shows_the_defaults(self):
        report = self.apply("borderless", 1366, 768)
        self.assertEqual(report["outcome"], {"ok": True, "value": page_form(1280, 800, "windowed")})
        self.wait_window_state(self.shell, expected_window("windowed", 1280, 800, screen=self.screen))

    def layout_at(self, size, timeout=15):
        """The page's layout report once its viewport has the given size."""
        seen = {}

        def sized():
            seen["layout"] = self.step({"action": "layout"})["layout"]
            viewport = seen["layout"]["viewport"]
            seen["viewport"] = (viewport["width"], viewport["height"])
            return seen["viewport"] == size

        if not harness.deadline_poll(sized, timeout, interval=0.2):
            self.fail("the page's viewport stayed %s, not %s" % (seen["viewport"], size))
        return seen["layout"]

    def save_shot(self, size):
        folder = os.environ.get("TAVRO_DEMO_SHOTS")
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        time.sleep(0.5)  # the frame that shows the new layout
        path = os.path.join(folder, "%s-%dx%d.png" % (self.shots_prefix, *size))
        subprocess.run(["import", "-window", self.shell.window(), path],
                       env=harness.x_env(self.xserver.display), check=True, capture_output=True,
                       timeout=30)

    def assert_fits(self, layout):
        width, height = layout["viewport"]["width"], layout["viewport"]["height"]
        self.assertLessEqual(layout["scroll"]["height"], height, "the page scrolls down")
        self.assertLessEqual(layout["scroll"]["width"], width, "the page scrolls sideways")
        boxes = layout["boxes"]
        self.assertEqual([b["name"] for b in boxes], PARTS)
        for box in boxes:
            inside = (box["top"] >= 0 and box["left"] >= 0 and box["bottom"] <= height + 0.5
                      and box["right"] <= width + 0.5)
            self.assertTrue(inside, "the %s is cut by the window: %s" % (box["name"], box))
        for above, below in zip(boxes, boxes[1:]):
            self.assertGreaterEqual(below["top"], above["bottom"] - 0.5,
                                    "the %s overlaps the %s" % (below["name"], above["name"]))
        hand = boxes[PARTS.index("hand")]
        self.assertGreaterEqual(hand["bottom"] - hand["top"], 120, "no room left for the cards")

    def test_da_the_page_fits_the_default_and_the_smallest_window(self):
        # test_d leaves the window at the defaults: windowed, 1280 x 800.
        for size in [(1280, 800), MIN_INNER]:
            with self.subTest(size=size):
                xdotool(self.xserver.display, "windowsize", self.shell.window(), *map(str, size))
                layout = self.layout_at(size)
                self.save_shot(size)
                self.assert_fits(layout)

    def test_e_quit(self):
        self.demo.push({"action": "quit"})
        self.assertEqual(self.shell.wait_exit(20), 0, self.shell.stderr())


if __name__ == "__main__":
    unittest.main()
