"""The Windows program under Wine on Xvfb (no window manager: Wine draws its own frames, so the
Win32 rectangles read back are Wine's alone). Runs in the test run's Wine prefix (TAVRO_WINE_PREFIX).

  test_display_window  the real DisplayWindow on a real window, every mode and size, at 96 and
                       at 144 DPI (the prefix's LogPixels)
  test_missing_runtime tavro-desktop.exe where no WebView2 runtime exists: the task dialog, then
                       the fatal line, the abnormal end, and the settings file of the first start
  test_widgets         the page's menus and tray icons as Win32 shows them (their GoogleTest
                       program, TAVRO_WIDGET_TESTS)
  test_version_and_help  tavro-desktop.exe --version and --help: the answer on the output it was
                       given, status 0, no dialog although no WebView2 runtime exists

Run one by hand from this folder (after the windows preset is built and its prefix booted):
  TAVRO_WINE_PREFIX=../../build/windows/wine-prefix TAVRO_DESKTOP_EXE=... \
  TAVRO_DISPLAY_WINDOW_PROBE=... TAVRO_WINDOW_TEXTS=... python3 -m unittest -v test_wine_program
TAVRO_DIALOG_SCREENSHOT=FILE.png also saves a picture of the task dialog.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
import harness  # noqa: E402

SCREEN = (2880, 1800)
FATAL_LINE = b"failed to set up the application: Could not find the WebView2 Runtime.\r\n"
DIALOG_TITLE = "Tavro"
DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"


class Program:
    """A program a WineTest started: its Wine process and the file its output goes to."""

    def __init__(self, proc, out_path):
        self.proc = proc
        self.out_path = out_path


class WineTest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tavro-wine-test-")
        self.prefix = harness.WinePrefix(os.environ["TAVRO_WINE_PREFIX"])
        if not self.prefix.booted():
            self.prefix.boot()
        self.x = harness.XServer(self.workdir, size=SCREEN)
        self.addCleanup(self._cleanup)
        # A wineserver session's desktop, and so every program's monitor, is on the display of
        # the session's first program: this test's programs start a session of their own, on
        # this test's Xvfb (ctest runs these tests alone: stopping the server ends any program
        # of the prefix).
        self.prefix.stop()

    def _cleanup(self):
        self.prefix.stop()
        self.x.stop()
        if os.environ.get("TAVRO_KEEP_TEST_DIRS"):
            print("kept", self.workdir)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start_program(self, args, extra_env=None, name="out"):
        """Starts a program of the prefix on this test's display, its output to `name`.txt;
        finish_program waits for it. Several may run at once (each with a name of its own)."""
        out_path = os.path.join(self.workdir, name + ".txt")
        with open(out_path, "wb") as out:
            proc = self.prefix.popen(args, display=self.x.display, extra_env=extra_env,
                                     stdout=out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        return Program(proc, out_path)

    def finish_program(self, program, timeout=120):
        """The started program's exit status and output, once it has ended."""
        try:
            code = program.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            program.proc.kill()
            raise
        with open(program.out_path, "rb") as f:
            return code, f.read().decode(errors="replace")

    def run_program(self, args, extra_env=None, timeout=120):
        return self.finish_program(self.start_program(args, extra_env), timeout)


class DisplayWindowTest(WineTest):
    def probe(self, dpi):
        self.prefix.set_dpi(dpi, display=self.x.display)
        code, output = self.run_program(
            [os.environ["TAVRO_DISPLAY_WINDOW_PROBE"]],
            extra_env={"TAVRO_EXPECT_DPI": str(dpi),
                       "TAVRO_EXPECT_SCREEN_WIDTH": str(SCREEN[0]),
                       "TAVRO_EXPECT_SCREEN_HEIGHT": str(SCREEN[1])})
        self.assertEqual(code, 0, "probe at %d DPI failed:\n%s" % (dpi, output))
        # Every case ran: none skipped, none left out.
        self.assertIn("[  PASSED  ] 8 tests.", output)
        self.assertNotIn("SKIPPED", output)

    def test_display_window(self):
        try:
            for dpi in (96, 144):
                with self.subTest(dpi=dpi):
                    self.probe(dpi)
        finally:
            self.prefix.set_dpi(96, display=self.x.display)


class WidgetTest(WineTest):
    def test_widgets(self):
        code, output = self.run_program([os.environ["TAVRO_WIDGET_TESTS"]])
        self.assertEqual(code, 0, "widget tests failed:\n%s" % output)
        # Wine on Xvfb has a notification area (its own): the tray cases run, none skipped.
        self.assertNotIn("SKIPPED", output)
        print(output)


class RuntimeDialog:
    """The missing-runtime dialog of a program this test starts (for a WineTest)."""

    def settings_path(self):
        return os.path.join(self.prefix.user_dir(), "AppData", "Roaming", harness.IDENTIFIER,
                            "settings.json")

    def check_dialog_texts(self):
        """The dialog's controls, read from inside the prefix: the text that begins with the
        runtime's absence, its link to the download page, the note about other user accounts,
        and the one button that closes it."""
        code, output = self.run_program([os.environ["TAVRO_WINDOW_TEXTS"], DIALOG_TITLE],
                                        timeout=60)
        self.assertEqual(code, 0, output)
        controls = [line.split(": ", 1) for line in output.splitlines()[1:] if ": " in line]
        texts = [text for _, text in controls]
        content = [t for t in texts if t.startswith("Could not find the WebView2 Runtime.")]
        self.assertEqual(len(content), 1, output)
        self.assertIn('<a href="%s">' % DOWNLOAD_PAGE, content[0])
        self.assertIn("If the runtime is installed for another user account only", content[0])
        buttons = [text.replace("&", "") for cls, text in controls if cls.lower() == "button"]
        self.assertEqual(buttons, ["Close"], output)

    def close_missing_runtime_dialog(self, args, extra_env=None):
        """Starts the program, checks its missing-runtime dialog and the first start's settings
        file, closes the dialog; the program's stderr and exit status."""
        shutil.rmtree(os.path.dirname(self.settings_path()), ignore_errors=True)
        err_path = os.path.join(self.workdir, "stderr.txt")
        with open(err_path, "wb") as err:
            proc = self.prefix.popen(args, display=self.x.display, extra_env=extra_env,
                                     stdout=subprocess.DEVNULL, stderr=err,
                                     stdin=subprocess.DEVNULL)
        try:
            def dialog():
                if proc.poll() is not None:
                    raise AssertionError("tavro-desktop.exe ended (%s) before its dialog"
                                         % harness.describe_status(proc.returncode))
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                        "^%s$" % DIALOG_TITLE],
                                       env=harness.x_env(self.x.display), capture_output=True,
                                       text=True, timeout=20).stdout.split()
                # xdotool prints window ids in decimal; xclient.py takes them in hex.
                return "0x%x" % int(found[0]) if found else None
            wid = harness.deadline_poll(dialog, 90, interval=0.2)
            self.assertTrue(wid, "no task dialog titled %r appeared" % DIALOG_TITLE)
            self.check_dialog_texts()
            # Before closing it: the settings file of the first start is there already.
            with open(self.settings_path(), "rb") as f:
                self.assertEqual(f.read(), harness.DEFAULT_SETTINGS_FILE)
            shot = os.environ.get("TAVRO_DIALOG_SCREENSHOT")
            if shot:
                # The dialog's own X window (Wine draws its frame): a picture for a person.
                subprocess.run("xwd -silent -id %s | convert xwd:- %s" % (wid, shlex.quote(shot)),
                               shell=True, env=harness.x_env(self.x.display), timeout=30,
                               check=True)
            subprocess.run([sys.executable, os.path.join(HERE, "..", "window", "xclient.py"),
                            "close", wid], env=harness.x_env(self.x.display), check=True,
                           timeout=20)
            code = proc.wait(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
        with open(err_path, "rb") as f:
            return f.read(), code



class MissingRuntimeTest(RuntimeDialog, WineTest):
    def test_missing_runtime(self):
        stderr, code = self.close_missing_runtime_dialog([os.environ["TAVRO_DESKTOP_EXE"]])
        # One line, ended as the C run-time's text mode ends lines on Windows.
        self.assertEqual(stderr, FATAL_LINE)
        self.assertEqual(code, 3, "abort ends a Windows program with status 3")
        with open(self.settings_path(), "rb") as f:
            self.assertEqual(len(f.read()), 84)


class CommandLineTest(WineTest):
    def test_version_and_help(self):
        for args, start in [(["--version"], "Tavro 0.5.0\r\n"),
                            (["--help"], "Usage: tavro-desktop [--help | --version]\r\n")]:
            with self.subTest(args=args):
                # No runtime here: a start that went on would show the missing-runtime dialog
                # and never end by itself.
                code, output = self.run_program([os.environ["TAVRO_DESKTOP_EXE"]] + args,
                                                timeout=60)
                self.assertEqual(code, 0, output)
                self.assertTrue(output.startswith(start), repr(output))
                if args == ["--help"]:
                    self.assertIn("TAVRO_DESKTOP_URL", output)


if __name__ == "__main__":
    unittest.main()
