"""The window a start makes from the stored settings: each case writes settings.json first, starts
the shell and reads the window back. A file that exists is never rewritten at start-up, whether
it is malformed, in a read-only form, or the written form."""

import os
import unittest

from harness import ModeChecks, WindowTestCase, page_form, written_form


class StartModesTest(ModeChecks, WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.page = cls.server(3001)
        except BaseException:
            cls.tearDownClass()
            raise

    def start_with(self, content):
        self.user = self.profile()
        self.user.write_settings(content)
        stamp = os.stat(self.user.settings_path).st_mtime_ns
        seen = len(self.page.hellos)
        self.shell = self.start_shell(self.user, server=self.page)
        self.page.wait_hello(count=seen + 1, timeout=60)
        return stamp

    def check_start(self, content, mode, width, height):
        stamp = self.start_with(content)
        self.check_window(mode, width, height)
        self.assert_ok(self.page.invoke("load_settings"), page_form(width, height, mode))
        self.assertEqual(self.user.read_settings(), content, "start-up rewrote the file")
        self.assertEqual(os.stat(self.user.settings_path).st_mtime_ns, stamp)

    def test_malformed_file_is_left_untouched(self):
        # Text after the top-level value makes the whole file malformed: defaults, no rewrite.
        self.check_start(b'{"display":{"width":1920,"height":1080,"mode":"borderless"}} x',
                         "windowed", 1280, 800)

    def test_stored_fullscreen(self):
        self.check_start(written_form(1280, 720, "fullscreen"), "fullscreen", 1280, 720)

    def test_stored_borderless(self):
        self.check_start(written_form(1920, 1080, "borderless"), "borderless", 1920, 1080)

    def test_positional_form_with_escaped_mode(self):
        # Read forms other than the written one are read, and left as they are.
        self.check_start(b'[[1600, 900, "borderles\\u0073"]]\r\n\t', "borderless", 1600, 900)


if __name__ == "__main__":
    unittest.main()
