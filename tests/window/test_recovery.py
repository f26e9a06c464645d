"""The shell's own pages: "cannot reach the game" when the start address cannot be loaded, with
its automatic retry and its Quit button, and "the game stopped" when the web process dies.
What the window shows is read as a user would take it: select all, copy, paste."""

import os
import signal
import socket
import ssl
import subprocess
import threading
import unittest

import harness
from harness import WindowTestCase

GAME = "http://127.0.0.1:3001/"


class UnreachableTest(WindowTestCase):

    def test_closed_port_shows_the_page_then_the_game_when_the_server_comes(self):
        user = self.profile()
        shell = self.start_shell(user, url=GAME)
        text = shell.wait_shown_text("Cannot reach the game", timeout=60)
        print("\n  shown: %r" % text)
        # The engine's reason in plain words, the address, the countdown and the two buttons.
        self.assertIn("The game server did not accept the connection.", text)
        self.assertIn(GAME, text)
        self.assertRegex(text, r"Trying again( in \d+ seconds?|…)")
        self.assertIn("Retry", text)
        self.assertIn("Quit", text)
        self.assertNotIn("ontinue", text)

        # Nothing to change on the shell's side: the retry finds the server once it listens.
        page = self.server(3001)
        page.alive = shell.alive
        hello = page.wait_hello(timeout=60)
        self.assertEqual(hello["href"], GAME)
        self.assertEqual(hello["bridge"], "object")
        # As if nothing had happened: the game's page is the only entry in the history, and it
        # may call the shell.
        self.assert_ok(page.run("return history.length;"), 1)
        self.assert_ok(page.invoke("load_settings"), harness.page_form(1280, 800, "windowed"))

    def test_quit_on_the_page_ends_the_shell(self):
        user = self.profile()
        shell = self.start_shell(user, url=GAME)
        # A countdown long enough that the page stays while the keys go in (the third failure
        # waits 8 seconds).
        shell.wait_shown_text("Cannot reach the game", "Trying again in 8 seconds", timeout=60)
        # Retry has the focus; the next button is Quit.
        shell.press("Tab", "Return")
        code = shell.wait_exit(timeout=20)
        self.assertEqual(code, 0, "ended with %s; stderr:\n%s"
                         % (harness.describe_status(code), shell.stderr()))

    def test_certificate_error_offers_no_way_around(self):
        # A server whose self-signed certificate no one vouches for.
        key, cert = (os.path.join(self.workdir, name) for name in ("key.pem", "cert.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                       check=True, capture_output=True, timeout=60)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.settimeout(0.2)
        stop = threading.Event()

        def serve():
            while not stop.is_set():
                try:
                    conn, _ = listener.accept()
                except socket.timeout:
                    continue
                except OSError:
                    return
                try:
                    context.wrap_socket(conn, server_side=True).close()
                except (ssl.SSLError, OSError):
                    conn.close()

        server = threading.Thread(target=serve, daemon=True)
        server.start()
        self.addCleanup(listener.close)
        self.addCleanup(server.join, 5)
        self.addCleanup(stop.set)

        url = "https://127.0.0.1:%d/" % listener.getsockname()[1]
        shell = self.start_shell(self.profile(), url=url)
        text = shell.wait_shown_text("Cannot reach the game", timeout=60)
        print("\n  shown: %r" % text)
        self.assertIn("The connection to the game server is not secure", text)
        self.assertIn(url, text)
        self.assertNotIn("ontinue", text)
        self.assertNotIn("anyway", text)


class StoppedTest(WindowTestCase):

    def test_killed_web_process_shows_the_page_and_reload_brings_the_game_back(self):
        user = self.profile()
        page = self.server(3001)
        shell = self.start_shell(user, server=page)
        page.wait_hello()
        victims = shell.web_processes()
        self.assertTrue(victims, "no web process found below %d" % shell.pid)
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        text = shell.wait_shown_text("The game stopped", timeout=30)
        print("\n  shown: %r" % text)
        self.assertIn("The game's page crashed.", text)
        self.assertIn("Reload", text)
        # The game had run for less than a minute: it waits for the player.
        self.assertEqual(len(page.hellos), 1)

        shell.press("Return")  # Reload has the focus
        hello = page.wait_hello(count=2, timeout=30)
        self.assertEqual(hello["href"], GAME)
        self.assert_ok(page.invoke("app.name"), "Tavro")


if __name__ == "__main__":
    unittest.main()
