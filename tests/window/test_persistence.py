"""Engine data lives under the identifier in XDG_DATA_HOME and XDG_CACHE_HOME and outlasts the
process: a cookie and localStorage set in one run are there in the next (same profile), and gone
for a fresh profile."""

import os
import time
import unittest

import harness
from harness import WindowTestCase


class PersistenceTest(WindowTestCase):
    def start(self, profile):
        seen = len(self.page.hellos)
        shell = self.start_shell(profile, server=self.page)
        self.page.wait_hello(count=seen + 1, timeout=60)
        return shell

    def quit(self, shell):
        self.page.run("return await window.__TAVRO__.invoke('quit_app');", wait=False)
        code = shell.wait_exit(timeout=20)
        self.assertEqual(code, 0, harness.describe_status(code))

    def read_back(self):
        return self.assert_ok(self.page.run(
            "return {cookie: document.cookie, stored: localStorage.getItem('tavro-test')};"))

    def test_cookies_and_storage_survive_a_restart(self):
        self.page = self.server(3001)
        user = self.profile()
        first = self.start(user)
        self.assertEqual(self.read_back(), {"cookie": "", "stored": None})
        mark = "run-%d" % time.monotonic_ns()
        self.assert_ok(self.page.run("""
            document.cookie = "tavro=%s; max-age=86400; path=/";
            localStorage.setItem("tavro-test", "%s");
            return document.cookie;""" % (mark, mark)), "tavro=" + mark)
        self.quit(first)
        self.assertTrue(os.path.isdir(os.path.join(user.data, harness.IDENTIFIER)),
                        os.listdir(user.data))
        self.assertTrue(os.path.isdir(os.path.join(user.cache, harness.IDENTIFIER)),
                        os.listdir(user.cache))

        second = self.start(user)
        self.assertEqual(self.read_back(), {"cookie": "tavro=" + mark, "stored": mark})
        # The engine sent the kept cookie with the second run's first request.
        last_page_load = self.page.requests_for("/")[-1]
        self.assertEqual(last_page_load["headers"].get("Cookie"), "tavro=" + mark)

        # A fresh profile starts empty: the data is the profile's, not the machine's.
        self.quit(second)
        third = self.start(self.profile())
        self.assertEqual(self.read_back(), {"cookie": "", "stored": None})
        # Closing the window ends the loop, and the process, without complaint.
        third.close_window()
        code = third.wait_exit(timeout=20)
        self.assertEqual(code, 0, harness.describe_status(code))
        self.assertEqual(third.stderr(), "")
        # Nothing of the engine's data went to HOME's default places.
        self.assertFalse(os.path.exists(os.path.join(user.home, ".local", "share",
                                                     harness.IDENTIFIER)))


if __name__ == "__main__":
    unittest.main()
