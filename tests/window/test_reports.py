"""The shell's log and crash reports, as a studio would ask a player for them: the start line, the
page's loads, its console errors, warnings and uncaught errors in the log (all of its console with
TAVRO_DEBUG=1, mirrored to stderr), a settings write failure without the settings; a fault of the
shell's own process leaves a report with its backtrace, the process still ends by the signal, and
the next start says in the log where the report is. The fault is a library preloaded into the
program (fault/fault_preload.c); the program has no switch for it."""

import os
import re
import stat
import subprocess
import unittest

import harness
from harness import WindowTestCase, deadline_poll

FAULT_LIB = os.environ.get("TAVRO_TEST_FAULT_LIB", "")


class LogTest(WindowTestCase):

    def wait_log(self, profile, shell, *parts, timeout=20):
        got = deadline_poll(lambda: all(p in profile.read_log() for p in parts), timeout,
                            interval=0.2, alive=shell.alive)
        if not got:
            self.fail("the log never held %r; it has:\n%s" % (parts, profile.read_log()))
        return profile.read_log()

    def test_start_loads_and_console_reach_the_log(self):
        user = self.profile()
        page = self.server(3001)
        shell = self.start_shell(user, server=page)
        page.wait_hello()
        self.assert_ok(page.run(
            'console.error("tavro-error one\\nline two", {a: 1});'
            'console.warn("tavro-warning");'
            'console.log("tavro-log-not-kept");'
            'console.info("tavro-info-not-kept");'
            'setTimeout(() => { throw new TypeError("tavro-uncaught"); }, 0);'
            'return true;'), True)
        log = self.wait_log(user, shell, "tavro-error one", "tavro-warning", "tavro-uncaught")
        print("\n  log:\n" + log)
        lines = log.splitlines()
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"
        for line in lines:
            self.assertRegex(line, "^" + stamp + r" (debug|info|warn|error) (shell|page): ")
        self.assertRegex(log, stamp + r" info shell: start: Tavro \d+\.\d+\.\d+, tavro-gtk "
                         r"\S+ \(WebKitGTK [\d.]+, GTK [\d.]+\); rendering (lean|gpu) .*, start "
                         r"address http://127\.0\.0\.1:3001/\n")
        self.assertIn(" info shell: page loaded: http://127.0.0.1:3001/\n", log)
        # The page's message stays one line, with where it came from.
        error = [l for l in lines if "tavro-error one" in l]
        self.assertEqual(len(error), 1, log)
        self.assertRegex(error[0], r" error page: tavro-error one\\nline two")
        self.assertRegex(log, r" warn page: tavro-warning")
        self.assertRegex(log, r" error page: TypeError: tavro-uncaught")
        self.assertNotIn("not-kept", log)
        self.assertEqual(stat.S_IMODE(os.stat(user.reports_dir).st_mode), 0o700)

    def test_debug_keeps_the_whole_console_and_mirrors_the_log_to_stderr(self):
        user = self.profile()
        page = self.server(3001)
        shell = self.start_shell(user, server=page, extra_env={"TAVRO_DEBUG": "1"})
        page.wait_hello()
        self.assert_ok(page.run('console.log("tavro-log-kept"); console.debug("tavro-debug-kept");'
                                'return true;'), True)
        log = self.wait_log(user, shell, "tavro-log-kept", "tavro-debug-kept")
        self.assertRegex(log, r" debug page: tavro-log-kept")
        got = deadline_poll(lambda: "tavro-debug-kept" in shell.stderr(), 10, interval=0.2)
        self.assertTrue(got, shell.stderr())
        self.assertIn(" info shell: start: Tavro ", shell.stderr())

    def test_a_failed_settings_write_is_logged_without_the_settings(self):
        user = self.profile()
        page = self.server(3001)
        shell = self.start_shell(user, server=page)
        page.wait_hello()
        self.assertEqual(user.read_settings(), harness.DEFAULT_SETTINGS_FILE)
        # A folder in the file's place (permissions would not stop a test run as root).
        os.remove(user.settings_path)
        os.mkdir(user.settings_path)
        report = page.invoke("save_settings", {"width": 1920, "height": 1080, "mode": "borderless"})
        self.assertFalse(report["ok"], report)
        print("\n  refused: %r" % report["error"])
        log = self.wait_log(user, shell, "cannot save the settings")
        print("\n  log:\n" + log)
        self.assertRegex(log, r" error shell: cannot save the settings to " +
                         re.escape(user.settings_path) + r": Is a directory")
        for content in ("1920", "1080", "borderless", "1280", "windowed", "display"):
            self.assertNotIn(content, log)


@unittest.skipUnless(FAULT_LIB, "TAVRO_TEST_FAULT_LIB names no fault library (run through ctest)")
class CrashTest(WindowTestCase):

    def crash(self, user, how):
        shell = self.start_shell(user, url="http://127.0.0.1:3001/",
                                 extra_env={"LD_PRELOAD": FAULT_LIB, "TAVRO_TEST_FAULT": how})
        code = shell.wait_exit(timeout=60)
        return shell, code

    def test_a_fault_leaves_a_report_and_the_next_start_says_where(self):
        binary = harness.shell_binary()
        build_id = re.search(r"Build ID: ([0-9a-f]+)", subprocess.run(
            ["readelf", "-n", binary], capture_output=True, text=True, check=True).stdout)
        cases = [("segv", "SIGSEGV", 11), ("abort", "SIGABRT", 6)]
        for how, name, number in cases:
            with self.subTest(how):
                user = self.profile()
                shell, code = self.crash(user, how)
                # The handler gave the signal back: the process ended by it, as before.
                self.assertEqual(code, -number, "ended with %s; stderr:\n%s"
                                 % (harness.describe_status(code), shell.stderr()))
                reports = [n for n in os.listdir(user.reports_dir) if n.startswith("crash-")]
                self.assertEqual(len(reports), 1, os.listdir(user.reports_dir))
                path = os.path.join(user.reports_dir, reports[0])
                self.assertRegex(reports[0], r"^crash-\d+-%d\.txt$" % shell.pid)
                self.assertIn("report: " + path, shell.stderr())
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                with open(path) as f:
                    report = f.read()
                print("\n  %s:\n%s" % (path, report))
                self.assertTrue(report.startswith("Tavro crash report\nTavro "), report)
                self.assertIn("signal: %s (%d)" % (name, number), report)
                if build_id:
                    self.assertIn("build id: " + build_id.group(1), report)
                frames = report.split("innermost first:\n", 1)[1].splitlines()
                # The preloaded fault, and the program's own frames under it (the event loop
                # that ran it): exported functions by name, the others as module+offset.
                self.assertTrue(any("/libtavro_test_fault.so(" in f for f in frames), report)
                own = [re.match(re.escape(binary) + r"\((\S*)\+(0x[0-9a-f]+)\)", f)
                       for f in frames]
                own = [m.groups() for m in own if m]
                self.assertTrue(own, report)
                named = subprocess.run(["c++filt"] + [sym for sym, _ in own if sym],
                                       capture_output=True, text=True, check=True).stdout
                # Module offsets are the unstripped build's: addr2line names the functions.
                located = subprocess.run(["addr2line", "-Cfe", binary]
                                         + [off for sym, off in own if not sym],
                                         capture_output=True, text=True, check=True).stdout
                self.assertIn("tavro::start_shell()", named + located, report)
                self.assertIn("on_crash(int, siginfo_t*, void*)", located, report)

                # The next start: its log says the last run crashed and where the report is,
                # once.
                page = self.server(3001)
                again = self.start_shell(user, server=page)
                page.wait_hello()
                log = user.read_log()
                self.assertRegex(log, r" error shell: the last run crashed; its report is " +
                                 re.escape(path) + "\n")
                self.assertFalse(os.path.exists(os.path.join(user.reports_dir, "last-crash")))
                self.assertIn(" info shell: start: ", log.split("the last run crashed")[0])
                again.stop()
                page.stop()


if __name__ == "__main__":
    unittest.main()
