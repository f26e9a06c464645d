"""What an admitted game page, or a foreign frame inside it, could do to the player without
asking, against the real shell: save files into the Downloads folder (blob <a download>, an
attachment response, a top-level navigation to a type the engine cannot show), and keep the
window open by preventing every close. Downloads are cancelled and such responses dropped; a close
that follows a prevented one within a few seconds closes without asking the page."""

import os
import subprocess
import time
import unittest

import harness
from harness import WindowTestCase

FOREIGN = "http://127.0.0.1:3002"
SCRIPT = b"#!/bin/sh\necho owned\n"
ATTACHMENT = [("Content-Disposition", 'attachment; filename="evil.sh"')]

# A blob saved through <a download>, clicked from script (no user gesture).
BLOB_DOWNLOAD = """
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([%s], {type: "application/x-desktop"}));
  a.download = %s;
  document.body.appendChild(a);
  a.click();
  a.remove();
  return "clicked";"""


def blob_download(name):
    return BLOB_DOWNLOAD % ('"[Desktop Entry]\\nExec=sh -c evil\\n"', '"%s"' % name)


def frame(src, cls="payload"):
    return """
      const f = document.createElement("iframe");
      f.className = %r;
      f.src = %r;
      document.body.appendChild(f);
      return "framed";""" % (cls, src)


def files_under(root):
    found = []
    for top, _, names in os.walk(root):
        found.extend(os.path.join(top, n) for n in names)
    return found


class DownloadsTest(WindowTestCase):
    """One shell on a private HOME with a Downloads folder; every way of starting a download
    leaves that folder empty and no saved file anywhere in the profile."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            routes = harness.driver_routes()
            routes["/payload.bin"] = ("application/octet-stream", SCRIPT)
            cls.page = cls.server(3001, routes)
            foreign_routes = harness.driver_routes()
            foreign_routes["/evil.sh"] = ("text/plain", SCRIPT, ATTACHMENT)
            foreign_routes["/run-me.sh"] = ("application/x-sh", SCRIPT)
            cls.foreign = cls.server(3002, foreign_routes)
            cls.user = cls.profile()
            cls.downloads = os.path.join(cls.user.home, "Downloads")
            os.makedirs(cls.downloads)
            with open(os.path.join(cls.user.config, "user-dirs.dirs"), "w") as f:
                f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
            cls.shell = cls.start_shell(cls.user, server=cls.page)
            cls.page.wait_hello(timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise

    def frame_foreign_driver(self):
        count = len(self.foreign.hellos)
        self.assert_ok(self.page.run(frame(FOREIGN + "/", "foreign")))
        self.foreign.wait_hello(count=count + 1, timeout=30)

    def assert_nothing_saved(self, names):
        time.sleep(1.5)  # a download is quick: give a wrong one the time to land
        self.shell.alive()
        self.assertEqual(os.listdir(self.downloads), [])
        saved = [p for p in files_under(self.user.root)
                 if os.path.basename(p).split(".")[0] in names or p.endswith(".part")]
        self.assertEqual(saved, [])
        self.assert_ok(self.page.invoke("app.name"), "Tavro")

    def test_every_way_of_starting_a_download(self):
        def top_blob():
            self.assert_ok(self.page.run(blob_download("update-0.desktop")))

        def foreign_blob():
            self.frame_foreign_driver()
            self.assert_ok(self.foreign.run(blob_download("update-1.desktop")))

        def attachment_in_frame():
            served = len(self.foreign.requests_for("/evil.sh"))
            self.assert_ok(self.page.run(frame(FOREIGN + "/evil.sh")))
            self.assertTrue(self.foreign.wait(
                lambda: len(self.foreign.requests_for("/evil.sh")) > served, 10))

        def undisplayable_in_frame():
            served = len(self.foreign.requests_for("/run-me.sh"))
            self.assert_ok(self.page.run(frame(FOREIGN + "/run-me.sh")))
            self.assertTrue(self.foreign.wait(
                lambda: len(self.foreign.requests_for("/run-me.sh")) > served, 10))

        def top_level_octet_stream():
            served = len(self.page.requests_for("/payload.bin"))
            href = self.assert_ok(self.page.run("return location.href;"))
            self.page.run("setTimeout(() => { location.href = '/payload.bin'; }, 50); return 1;")
            self.assertTrue(self.page.wait(
                lambda: len(self.page.requests_for("/payload.bin")) > served, 10))
            # The navigation's start cut off the page's pending long poll, whose handler on the
            # server would swallow the next step: wait until it has given up.
            time.sleep(harness.PageServer.LONG_POLL + 1.0)
            # The game stays: the same document still runs the steps.
            self.assertEqual(self.assert_ok(self.page.run("return location.href;")), href)

        cases = [
            ("blob <a download> from the top page", top_blob, ["update-0"]),
            ("blob <a download> from a foreign frame", foreign_blob, ["update-1"]),
            ("attachment response in a frame", attachment_in_frame, ["evil"]),
            ("a type the engine cannot show, in a frame", undisplayable_in_frame, ["run-me"]),
            ("top-level navigation to application/octet-stream", top_level_octet_stream,
             ["payload"]),
        ]
        for what, start, names in cases:
            with self.subTest(what):
                start()
                self.assert_nothing_saved(names)
                self.assert_ok(self.page.run(
                    "document.querySelectorAll('iframe').forEach(f => f.remove()); return 1;"))


# The page's close_requested handler, by behaviour.
LISTENERS = {
    "no listener": None,
    "prevents once": """
      await window.__TAVRO__.listen("close_requested", (e) => {
        window.asked = (window.asked || 0) + 1;
        if (window.asked === 1) e.preventDefault();
      });""",
    "always prevents": """
      await window.__TAVRO__.listen("close_requested", (e) => {
        window.asked = (window.asked || 0) + 1;
        e.preventDefault();
      });""",
    # Busy for longer than the shell waits for an answer.
    "never answers": """
      await window.__TAVRO__.listen("close_requested", (e) => {
        window.asked = (window.asked || 0) + 1;
        const end = Date.now() + 20000;
        while (Date.now() < end) {}
        e.preventDefault();
      });""",
}


class PlayerClosesTest(WindowTestCase):
    """(listener) x (one close, two closes 1 s apart): whether the window is open after the
    closes, and the exit status once it is gone (through quit_app when it stayed)."""

    def close_and_see(self, page, listener, closes):
        hellos = len(page.hellos)
        shell = self.start_shell(self.profile(), server=page)
        page.wait_hello(count=hellos + 1, timeout=60)
        shell.window()
        if LISTENERS[listener]:
            self.assert_ok(page.run(LISTENERS[listener] + " return 1;"))
        for n in range(closes):
            if n:
                time.sleep(1.0)
            if shell.proc.poll() is not None:
                break  # already gone: nothing left to close
            try:
                shell.close_window()
            except subprocess.CalledProcessError:
                if shell.proc.poll() is None:
                    raise  # the window went while it was being closed: that is fine
            if LISTENERS[listener] and listener != "never answers" and n == 0:
                # The page has been asked (and has answered) before the player asks again.
                self.assertTrue(harness.deadline_poll(
                    lambda: page.run("return window.asked || 0;").get("value") == 1, 10))
        code = shell.wait_exit(timeout=6)
        still_open = code is None
        if still_open:
            self.assert_ok(page.invoke("quit_app"))
            code = shell.wait_exit(timeout=20)
        self.assertEqual(code, 0, harness.describe_status(code))
        return still_open

    def test_the_player_always_wins(self):
        page = self.server(3001)
        cases = [
            ("no listener", 1, False),
            ("no listener", 2, False),
            ("prevents once", 1, True),
            ("prevents once", 2, False),
            ("always prevents", 1, True),
            ("always prevents", 2, False),
            # Not answered within 3 s: the window closes by itself, a second close or not.
            ("never answers", 1, False),
            ("never answers", 2, False),
        ]
        for listener, closes, stays_open in cases:
            with self.subTest(listener=listener, closes=closes):
                self.assertEqual(self.close_and_see(page, listener, closes), stays_open)


if __name__ == "__main__":
    unittest.main()
