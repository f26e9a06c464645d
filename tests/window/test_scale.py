"""At GDK_SCALE=2 the stored sizes are logical: X shows twice the pixels, also in the minimum
size the window manager is given; fullscreen still covers the screen's device pixels."""

import unittest

import harness
from harness import ModeChecks, WindowTestCase


class ScaleTest(ModeChecks, WindowTestCase):
    scale = 2

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.page = cls.server(3001)
            cls.user = cls.profile()
            cls.shell = cls.start_shell(cls.user, server=cls.page, extra_env={"GDK_SCALE": "2"})
            cls.hello = cls.page.wait_hello(timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise

    def test_a_start_at_twice_the_pixels(self):
        state = self.check_window("windowed", 1280, 800)
        self.assertEqual(state.min_size, (harness.MIN_INNER[0] * 2, harness.MIN_INNER[1] * 2))
        self.assertEqual(self.hello["devicePixelRatio"], 2)
        self.assertEqual(self.hello["inner"], [1280, 800])
        self.assert_ok(self.page.invoke("window.scale_factor"), 2)

    def test_b_modes(self):
        for mode, width, height in [("borderless", 1280, 720), ("fullscreen", 1920, 1080),
                                    ("windowed", 1280, 720), ("fullscreen", 1280, 800),
                                    ("windowed", 1280, 800)]:
            with self.subTest(mode=mode, width=width, height=height):
                self.save_and_check(mode, width, height)
        inner = self.page.run("return [window.innerWidth, window.innerHeight];")
        self.assert_ok(inner, [1280, 800])

    def test_z_no_warnings_on_stderr(self):
        # Everything above ran in this one process; a user's terminal would have shown this.
        self.shell.alive()
        self.assertEqual(self.shell.stderr(), "")


if __name__ == "__main__":
    unittest.main()
