"""Fatal start-up: a start address that does not parse, and no display to open. Each ends the
process by abort with one line on stderr and no window; without a display nothing is written.
And the questions asked on the command line, answered without a display."""

import os
import signal
import subprocess
import unittest

import harness
from harness import WindowTestCase


class StartupFailureTest(WindowTestCase):
    # A window manager would only add its own maps; the watcher sees the shell's directly.
    window_manager = False

    def assert_fatal(self, shell, expected_prefix):
        code = shell.wait_exit(timeout=30)
        stderr = shell.stderr()
        self.assertEqual(code, -signal.SIGABRT,
                         "ended with %s; stderr: %r" % (harness.describe_status(code), stderr))
        self.assertTrue(stderr.endswith("\n"), repr(stderr))
        lines = stderr[:-1].split("\n")
        self.assertEqual(len(lines), 1, "more than one line on stderr: %r" % stderr)
        self.assertTrue(lines[0].startswith(expected_prefix),
                        "%r does not start with %r" % (lines[0], expected_prefix))
        self.assertGreater(len(lines[0]), len(expected_prefix),
                           "the message carries no reason: %r" % lines[0])
        print("\n  stderr: %r" % lines[0])
        return lines[0]

    def test_start_address_that_does_not_parse(self):
        cases = [
            ("empty", ""),
            ("no scheme", "tavro.fennickworks.com/steam"),
            ("no scheme, with port", "127.0.0.1:3001/"),
        ]
        for label, value in cases:
            with self.subTest(label, value=value):
                profile = self.profile()
                watcher = harness.MapWatcher(self.xserver.display)
                self.test_parts.append(watcher)
                shell = self.start_shell(profile, url=value)
                self.assert_fatal(shell, "TAVRO_DESKTOP_URL is not a valid URL (%s): " % value)
                self.assertEqual(watcher.maps(), [], "a window was mapped before the abort")

    def test_start_address_not_utf8_is_ignored_silently(self):
        # Not valid UTF-8: the default start address is used and nothing is reported. The
        # default's server is out of reach here; what shows is a window, no abort, no message.
        profile = self.profile()
        watcher = harness.MapWatcher(self.xserver.display)
        self.test_parts.append(watcher)
        shell = self.start_shell(profile, url=b"http://127.0.0.1:9/\xff")
        mapped = harness.deadline_poll(lambda: watcher.seen(), 60, interval=0.1,
                                       alive=shell.alive)
        self.assertTrue(mapped, "no window was mapped")
        shell.alive()
        self.assertEqual(profile.read_settings(), harness.DEFAULT_SETTINGS_FILE)
        self.assertEqual(shell.stderr(), "")

    def test_window_that_cannot_be_created(self):
        # A copy of the program without its web process extension: creating the window fails,
        # which fails the setup hook. One line, abort, no window; the settings file was written
        # before the window was asked for.
        app = os.path.join(self.workdir, "app")
        binary = harness.install_copy(app, {}, companions=())
        profile = self.profile()
        watcher = harness.MapWatcher(self.xserver.display)
        self.test_parts.append(watcher)
        shell = self.start_shell(profile, url="http://127.0.0.1:9/", binary=binary)
        line = self.assert_fatal(shell, "")
        self.assertIn(os.path.join(app, harness.COMPANIONS[0]), line)
        self.assertEqual(watcher.maps(), [], "a window was mapped before the abort")
        self.assertEqual(profile.read_settings(), harness.DEFAULT_SETTINGS_FILE)

    def test_no_display(self):
        profile = self.profile()
        # Neither DISPLAY nor WAYLAND_DISPLAY, and a runtime directory without a Wayland socket.
        shell = self.start_shell(profile, display=False)
        self.assertNotIn("DISPLAY", shell.env)
        self.assertNotIn("WAYLAND_DISPLAY", shell.env)
        self.assert_fatal(shell, "error while running Tavro: ")
        self.assertIsNone(profile.read_settings(), "settings written although setup never ran")
        self.assertEqual(os.listdir(profile.config), [])
        self.assertEqual(os.listdir(profile.data), [])


class CommandLineTest(WindowTestCase):
    window_manager = False

    def test_version_and_help_need_no_display(self):
        # No DISPLAY, no bus, a start address that would abort: the answer comes first.
        cases = [
            (["--version"], "Tavro 0.5.0\n"),
            (["--help"], "Usage: tavro-desktop [--help | --version]\n"),
            (["-h"], "Usage: tavro-desktop [--help | --version]\n"),
            (["%U", "--version"], "Tavro 0.5.0\n"),
        ]
        for args, start in cases:
            with self.subTest(args=args):
                profile = self.profile()
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                       "TAVRO_DESKTOP_URL": "not an address"}
                env.update(profile.env())
                result = subprocess.run([harness.shell_binary()] + args, env=env,
                                        capture_output=True, timeout=30, cwd=profile.home,
                                        stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                out = result.stdout.decode()
                self.assertTrue(out.startswith(start), out)
                if start.startswith("Usage"):
                    for name in ("TAVRO_DESKTOP_URL", "TAVRO_DEVTOOLS", "TAVRO_DEBUG"):
                        self.assertIn(name, out)
                self.assertIsNone(profile.read_settings())
                self.assertEqual(os.listdir(profile.data), [])


if __name__ == "__main__":
    unittest.main()
