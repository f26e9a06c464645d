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

    def test_the_players_folders_are_theirs_alone(self):
        """Cookies, storage, caches and settings are no other user's to read: the shell's folders
        are 0700 and its settings file 0600 whatever the umask, and an older version's open
        folders and file are closed at start (the state folder too, which exists only once
        something was written there)."""
        self.page = self.server(3001)
        user = self.profile()
        state = os.path.join(user.home, ".local", "state")
        folders = [os.path.join(base, harness.IDENTIFIER)
                   for base in (user.config, user.data, user.cache, state)]
        # As an older version left them: open to all.
        for folder in folders:
            os.makedirs(folder)
            os.chmod(folder, 0o755)
        user.write_settings(harness.DEFAULT_SETTINGS_FILE)
        os.chmod(user.settings_path, 0o644)
        old_mask = os.umask(0)
        try:
            shell = self.start(user)
        finally:
            os.umask(old_mask)
        self.assert_ok(self.page.run(
            'document.cookie = "tavro=secret; max-age=86400; path=/"; return document.cookie;'),
            "tavro=secret")
        self.quit(shell)

        def mode(path):
            return oct(os.stat(path).st_mode & 0o7777)
        self.assertEqual([mode(f) for f in folders], [oct(0o700)] * 4, folders)
        self.assertEqual(mode(user.settings_path), oct(0o600))
        self.assertEqual(user.read_settings(), harness.DEFAULT_SETTINGS_FILE)
        # The cookie jar is inside the private folder.
        self.assertTrue(os.path.isfile(os.path.join(folders[1], "cookies.sqlite")),
                        os.listdir(folders[1]))


if __name__ == "__main__":
    unittest.main()
