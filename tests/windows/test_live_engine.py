"""The real tavro-desktop.exe under Wine on the stand-in's live engine (standin/README.md, live
mode): the demo page, served on 127.0.0.1:3001 as scripts/run serves it with the build's sample
art, runs in headless Chromium behind the stand-in. The page's page API works (load_settings at
its start, save_settings resizing the Wine window), every picture comes through the program's own
resource handler, a grab of the Wine window shows the page, and quit_app ends the program with
status 0.

One start of the program and of the browser: about 20 s on a quiet machine.
"""

import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, os.path.join(HERE, "standin"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo"))
import harness  # noqa: E402
from relay import RelayProcess  # noqa: E402
from serve import DemoServer  # noqa: E402
from test_standin_scenarios import ScenarioTest  # noqa: E402

CARDS = ["ember-drake", "tide-warden", "grove-sentinel", "storm-caller", "night-fox"]
WAIT = 120  # a cold start of Wine and the browser on a busy machine


def demo_server():
    # Port 3001 is the development origin the access table admits.
    return harness.when_free(lambda: DemoServer(3001, driven=True).start(), 120)


def colours_in(display, rect):
    """How many distinct colours the screen shows inside rect [left, top, right, bottom]."""
    left, top, right, bottom = rect
    shot = subprocess.run(["xwd", "-silent", "-root"], env=harness.x_env(display),
                          capture_output=True, check=True, timeout=30)
    count = subprocess.run(
        ["convert", "xwd:-", "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
         "-format", "%k", "info:"], input=shot.stdout, capture_output=True, check=True,
        timeout=30)
    return int(count.stdout.decode().strip())


@unittest.skipUnless(shutil.which("chromium"), "no chromium (scripts/bootstrap windows)")
class LiveDemoTest(ScenarioTest):
    def wait_for(self, wait, what, started):
        def arrived():
            value = wait(0.5)
            if value is None and started.proc.poll() is not None:
                raise AssertionError("the program ended (status %s) before %s"
                                     % (started.proc.returncode, what))
            return None if value is None else [value]

        got = harness.deadline_poll(arrived, WAIT, interval=0)
        self.assertIsNotNone(got, "no %s within %s s" % (what, WAIT))
        return got[0]

    def test_demo_page_runs_on_the_live_engine(self):
        folder = self.install()
        art = os.path.join(os.path.dirname(os.environ["TAVRO_DESKTOP_EXE"]), "bundled-public")
        shutil.copytree(art, os.path.join(folder, "bundled-public"), dirs_exist_ok=True)
        # The window after save_settings: its web view at the size the page asked for.
        steps = [{"step": "wait", "call": "Controller.put_Bounds",
                  "with": {"value": [0, 0, 1600, 900]}, "timeout_ms": WAIT * 1000},
                 {"step": "pause", "ms": 500},
                 {"step": "report"}]
        with RelayProcess(wait=WAIT) as relay, demo_server() as demo:
            started = self.start_scenario(steps, env={
                "TAVRO_DESKTOP_URL": demo.url, "TAVRO_STANDIN_LIVE": str(relay.port)},
                folder=folder)
            try:
                ready = self.wait_for(demo.wait_ready, "the demo page's ready report", started)
                self.assertIs(ready["shell"], True)
                self.assertEqual(ready["settings"], {"ok": True, "value": harness.page_form(
                    1280, 800, "windowed")})
                sources = {a["src"]: a for a in ready["art"]}
                for card in CARDS:
                    self.assertIn("https://tavroasset.localhost/cards/painted/%s.png" % card,
                                  sources)
                undecoded = [src for src, a in sources.items() if not a["naturalWidth"] > 0]
                self.assertEqual(undecoded, [])

                demo.push({"action": "apply", "mode": "windowed", "width": 1600, "height": 900})
                applied = self.wait_for(demo.wait_report, "the apply step's report", started)
                self.assertEqual(applied["outcome"], {"ok": True, "value": harness.page_form(
                    1600, 900, "windowed")})
                report = harness.deadline_poll(
                    lambda: [e for e in self.log_entries(started) if e.get("event") == "report"],
                    WAIT)
                self.assertTrue(report, "no report after the resize")
                window = report[0]["window"]
                self.assertEqual(window["client"], [0, 0, 1600, 900])

                # The Wine window shows the page's pixels: the painted cards, not a blank view.
                def shows_page():
                    return colours_in(self.x.display, window["rect"]) > 2000

                self.assertTrue(harness.deadline_poll(shows_page, 30, interval=1),
                                "the Wine window does not show the page")

                demo.push({"action": "quit"})
                run = self.finish_scenario(started, timeout=60)
            finally:
                if started.proc.poll() is None:
                    started.proc.kill()
        self.assertEqual(run.status, 0, run.output)
        # Every picture came through the program's resource handler, none from the network.
        served = {e["url"] for e in run.events("resource_answered")}
        for card in CARDS:
            self.assertIn("https://tavroasset.localhost/cards/painted/%s.png" % card, served)
        self.assertEqual([e for e in run.events("resource_answered")
                          if e["url"].startswith("https://tavroasset.localhost/")
                          and e["status"] != 200], [])
        self.assertTrue(run.events("live_engine"), "the live engine did not start")


if __name__ == "__main__":
    unittest.main()
