"""The real tavro-desktop.exe under Wine on Xvfb, against the stand-in engine (standin/): each test
runs one scenario table in one start of the program, then checks the stand-in's call log, the real
window as the program left it (the scenario's `report` steps), the files it wrote and its exit
status. The scenario and log formats: standin/README.md.

Run one by hand from this folder (after the windows preset is built and its prefix booted):
  TAVRO_WINE_PREFIX=../../build/windows/wine-prefix TAVRO_DESKTOP_EXE=... TAVRO_STANDIN_DLL=... \
  python3 -m unittest -v test_standin_scenarios.StartupTest
TAVRO_KEEP_TEST_DIRS=1 keeps each test's folder (scenario, log, program output).
"""

import hashlib
import json
import os
import re
import shutil
import sys
import time
import unittest
from urllib.parse import parse_qs, quote, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "window"))
import harness  # noqa: E402
from test_wine_program import FATAL_LINE, RuntimeDialog, WineTest  # noqa: E402

GAME = "https://tavro.fennickworks.com/steam"
GAME_ORIGIN = "https://tavro.fennickworks.com/"
USER_AGENT = "TavroDesktop/0.1 (windows)"
BROWSER_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required")
ASSET_FILTERS = {"https://tavroasset.localhost/*", "tavroasset://*"}
SDK_TARGET_VERSION = os.environ.get("TAVRO_WEBVIEW2_TARGET_VERSION", "")
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_POPUP = 0x80000000
WS_VISIBLE = 0x10000000

# Art the tests serve: small files of their own, so that each body's hash is known here.
ART = {
    "brand/logo.png": bytes(range(256)) * 3,
    "avatars/fox.webp": b"RIFF-not-really-webp",
    "cards/painted/ace.jpg": b"\xff\xd8\xff" + b"a" * 5000,
}


SHELL_ORIGIN = "https://tavro.localhost"
ASSETS = os.path.join(HERE, "..", "..", "assets")
CRASHED = "The game's page crashed."


def shell_asset(name):
    with open(os.path.join(ASSETS, name), "rb") as f:
        return f.read()


def query_value(text):
    """Percent-encoded as the shell's pages' queries are: all but unreserved characters."""
    return quote(text, safe="-._~")


def stopped_page(address, reason=CRASHED):
    return "%s/stopped.html?reason=%s&address=%s" % (SHELL_ORIGIN, query_value(reason),
                                                     query_value(address))


UNREACHABLE = SHELL_ORIGIN + "/unreachable.html?"


def navigated(uri):
    return {"step": "wait", "call": "WebView.Navigate", "with": {"uri": uri}}


def winpath(path):
    """A Unix path as the Windows program sees it (Wine's Z: drive)."""
    return "Z:" + path.replace("/", "\\")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def message(cmd, ident, args=None, source=GAME, frame="main"):
    body = {"id": ident, "cmd": cmd, "args": {} if args is None else args}
    return {"step": "message", "frame": frame, "source": source, "json": body}


def wait_reply(ident, call="WebView.PostWebMessageAsJson"):
    return {"step": "wait", "call": call, "with": {"json": {"id": ident}}}


# The start every scenario shares: the program's first navigation, then the page's document.
START = [{"step": "wait", "call": "WebView.Navigate"},
         {"step": "navigation", "url": GAME},
         {"step": "document_created"}]


class Run:
    """One start of the program: its log entries, output and exit status."""

    def __init__(self, status, output, entries):
        self.status = status
        self.output = output
        self.entries = entries

    def calls(self, name):
        return [e for e in self.entries if e.get("call") == name]

    def events(self, name):
        return [e for e in self.entries if e.get("event") == name]

    def first(self, name):
        found = self.calls(name) or self.events(name)
        if not found:
            raise AssertionError("nothing logged as %s" % name)
        return found[0]

    def replies(self):
        return {e["json"]["id"]: e["json"] for e in self.calls("WebView.PostWebMessageAsJson")
                if "id" in e["json"]}

    def report(self, index=-1):
        return self.events("report")[index]


class ScenarioTest(RuntimeDialog, WineTest):
    def setUp(self):
        super().setUp()
        shutil.rmtree(os.path.dirname(self.settings_path()), ignore_errors=True)

    def install(self, folder_name="tavro-desktop"):
        """The program as a player has it: the exe, the stand-in in the loader's place, art."""
        folder = os.path.join(self.workdir, folder_name)
        shutil.rmtree(folder, ignore_errors=True)  # a test's earlier start
        os.makedirs(folder)
        shutil.copy(os.environ["TAVRO_DESKTOP_EXE"], folder)
        shutil.copy(os.environ["TAVRO_STANDIN_DLL"], os.path.join(folder, "WebView2Loader.dll"))
        for name, data in ART.items():
            path = os.path.join(folder, "bundled-public", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return folder

    def start_scenario(self, steps, settings=None, env=None, folder=None,
                       program="tavro-desktop.exe", name=""):
        """Starts the program on a scenario of its own (files named with `name`, so that several
        may run at once); finish_scenario waits for it and checks its log."""
        folder = folder or self.install()
        scenario = os.path.join(self.workdir, "scenario%s.jsonl" % name)
        log = os.path.join(self.workdir, "log%s.jsonl" % name)
        with open(scenario, "w", encoding="utf-8") as f:
            if settings:
                f.write(json.dumps(settings) + "\n")
            for step in steps:
                f.write(json.dumps(step) + "\n")
        extra = {"TAVRO_STANDIN_SCENARIO": winpath(scenario), "TAVRO_STANDIN_LOG": winpath(log)}
        extra.update(env or {})
        started = self.start_program([os.path.join(folder, program)], extra_env=extra,
                                     name="out" + name)
        started.log_path = log
        return started

    @staticmethod
    def log_entries(started):
        """What the started program's engine has logged so far."""
        if not os.path.exists(started.log_path):
            return []
        with open(started.log_path, encoding="utf-8") as f:
            # A line still being written is not read yet.
            return [json.loads(line) for line in f if line.endswith("\n") and line.strip()]

    def finish_scenario(self, started, timeout=120):
        status, output = self.finish_program(started, timeout)
        run = Run(status, output, self.log_entries(started))
        failed = run.events("scenario_failed")
        self.assertEqual(failed, [], "the scenario failed; program output:\n%s" % output)
        self.assertEqual(run.events("not_modelled"), [],
                         "the program called what the stand-in does not model")
        return run

    def run_scenario(self, steps, settings=None, env=None, folder=None, timeout=120,
                     program="tavro-desktop.exe"):
        return self.finish_scenario(
            self.start_scenario(steps, settings, env, folder, program), timeout)

    def assert_order(self, run, earlier, later):
        self.assertLess(run.first(earlier)["seq"], run.first(later)["seq"],
                        "%s must come before %s" % (earlier, later))


class StartupTest(ScenarioTest):
    """What the program sets up before the game's first document, and the window it shows."""

    def test_startup_order(self):
        run = self.run_scenario(START + [{"step": "report"}, {"step": "close"}])
        environment = run.first("Loader.CreateCoreWebView2EnvironmentWithOptions")
        options = environment["options"]
        navigations = run.calls("WebView.Navigate")
        filters = run.calls("WebView.AddWebResourceRequestedFilter")
        cases = [
            ("one navigation, to the game", [n["uri"] for n in navigations], [GAME]),
            ("user agent", run.first("Settings.put_UserAgent")["value"], USER_AGENT),
            ("page API in place when navigating", navigations[0]["scripts"], 1),
            ("filters", {f["uri"] for f in filters}, ASSET_FILTERS | {SHELL_ORIGIN + "/*"}),
            ("filters for every context", {f["context"] for f in filters}, {0}),
            ("data folder",
             environment["user_data_folder"].rsplit("\\", 3)[-3:],
             ["AppData", "Local", harness.IDENTIFIER]),
            ("browser arguments", options["AdditionalBrowserArguments"], BROWSER_ARGUMENTS),
            ("scheme registration", options["CustomSchemeRegistrations"],
             [{"name": "tavroasset", "secure": True, "authority": True,
               "allowed_origins": ["*"]}]),
            ("the installed engine's folder", environment["folder"], None),
            ("document had the page API", len(run.first("document_created")["scripts"]), 1),
        ]
        for name, got, want in cases:
            with self.subTest(name):
                self.assertEqual(got, want)
        for earlier in ("Settings.put_UserAgent", "WebView.AddScriptToExecuteOnDocumentCreated",
                        "WebView.AddWebResourceRequestedFilter", "WebView.add_WebMessageReceived",
                        "WebView.add_WebResourceRequested"):
            with self.subTest(before_navigation=earlier):
                self.assert_order(run, earlier, "WebView.Navigate")
        window = run.report()["window"]
        engine = run.report()["engine"]
        with self.subTest("window"):
            self.assertEqual(window["title"], "Tavro")
            self.assertTrue(window["visible"])
            self.assertEqual(window["client"], [0, 0, 1280, 800])
            self.assertTrue(window["style"] & WS_CAPTION and window["style"] & WS_THICKFRAME)
            self.assertFalse(window["style"] & WS_POPUP)
        with self.subTest("small icon at its own size"):
            self.assertEqual(window["small_icon"], window["system_small_icon"])
            self.assertNotEqual(window["small_icon"], window["icon"])
        with self.subTest("web view covers the client area"):
            self.assertEqual(engine["bounds"], window["client"])
            self.assertTrue(engine["visible"])
        self.assertEqual(run.status, 0, run.output)


class CommandsTest(ScenarioTest):
    """The three page commands from the game's top-level document."""

    def test_commands(self):
        saved = {"width": 1600, "height": 900, "mode": "windowed"}
        run = self.run_scenario(START + [
            message("load_settings", 1), wait_reply(1),
            message("save_settings", 2, saved), wait_reply(2),
            {"step": "report"},
            message("quit_app", 3)])
        replies = run.replies()
        self.assertEqual(replies[1], {"id": 1, "ok": True, "value": {
            "display": {"width": 1280, "height": 800, "mode": "windowed"}}})
        self.assertEqual(replies[2], {"id": 2, "ok": True, "value": {"display": saved}})
        with open(self.settings_path(), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"display": saved})
        window = run.report()["window"]
        self.assertEqual(window["client"], [0, 0, 1600, 900])
        self.assertEqual(run.report()["engine"]["bounds"], [0, 0, 1600, 900])
        # quit_app is answered, then the program ends with status 0.
        self.assertEqual(replies[3], {"id": 3, "ok": True, "value": None})
        self.assertEqual(run.status, 0, run.output)


class SecondStartTest(ScenarioTest):
    """A second start while one runs is not prevented: two copies of the program, started at
    once in one prefix for one user, each create their engine with the same user data folder and
    show a top-level window of their own, both read the settings file in the user's folder, and
    either may write it. Quitting the first (quit_app) ends it with status 0 and leaves the second
    running and answering; the second then quits with 0 too."""

    STORED = {"width": 1600, "height": 900, "mode": "windowed"}
    SAVED = {"width": 1920, "height": 1080, "mode": "windowed"}

    def logged(self, started, event):
        return any(e.get("event") == event for e in self.log_entries(started))

    def test_two_copies_run_side_by_side(self):
        os.makedirs(os.path.dirname(self.settings_path()))
        with open(self.settings_path(), "w", encoding="utf-8") as f:
            json.dump({"display": self.STORED}, f)
        folder = self.install()
        first_may_quit = os.path.join(self.workdir, "first-may-quit")
        second_may_go_on = os.path.join(self.workdir, "second-may-go-on")
        up = START + [message("load_settings", 1), wait_reply(1), {"step": "report"}]
        first = self.start_scenario(up + [
            {"step": "wait", "file": winpath(first_may_quit), "timeout_ms": 120000},
            {"step": "report"},
            message("save_settings", 2, self.SAVED), wait_reply(2),
            message("quit_app", 3)], folder=folder, name="-first")
        second = self.start_scenario(up + [
            {"step": "wait", "file": winpath(second_may_go_on), "timeout_ms": 120000},
            {"step": "ping_window"}, {"step": "wait", "event": "window_answered"},
            message("load_settings", 2), wait_reply(2),
            {"step": "report"},
            message("quit_app", 3)], folder=folder, name="-second")
        try:
            def running():
                for started in (first, second):
                    if started.proc.poll() is not None:
                        raise AssertionError("a copy ended early:\n" + self.finish_program(
                            started)[1])
            both_up = harness.deadline_poll(
                lambda: self.logged(first, "report") and self.logged(second, "report"), 120,
                interval=0.2, alive=running)
            self.assertTrue(both_up, "the two copies did not both show their window")
            open(first_may_quit, "w").close()
            first_run = self.finish_scenario(first)
            # The first has ended; the second still runs, and answers once let go on.
            self.assertIsNone(second.proc.poll(), "the second copy ended with the first")
            open(second_may_go_on, "w").close()
            second_run = self.finish_scenario(second)
        finally:
            for started in (first, second):
                if started.proc.poll() is None:
                    started.proc.kill()
        runs = {"first": first_run, "second": second_run}
        processes = {name: run.first("scenario_started")["process"] for name, run in runs.items()}
        self.assertNotEqual(processes["first"], processes["second"])
        data_folders = {run.first("Loader.CreateCoreWebView2EnvironmentWithOptions")
                        ["user_data_folder"] for run in runs.values()}
        with self.subTest("one user data folder, the user's"):
            self.assertEqual(len(data_folders), 1, data_folders)
            self.assertEqual(data_folders.pop().rsplit("\\", 3)[-3:],
                             ["AppData", "Local", harness.IDENTIFIER])
        for name, run in runs.items():
            window = run.report(0)["window"]
            with self.subTest("a top-level window of its own", copy=name):
                self.assertEqual(window["process"], processes[name])
                self.assertTrue(window["top_level"])
                self.assertTrue(window["visible"])
                self.assertEqual(window["title"], "Tavro")
            with self.subTest("the settings file in the user's folder, read at start", copy=name):
                self.assertEqual(window["client"], [0, 0, 1600, 900])
                self.assertEqual(run.replies()[1]["value"], {"display": self.STORED})
            with self.subTest("quit_app ends it with 0", copy=name):
                self.assertEqual(run.replies()[3], {"id": 3, "ok": True, "value": None})
                self.assertEqual(run.status, 0, run.output)
        with self.subTest("both windows on the desktop at once, read back with Win32"):
            # The first's last report: made once both had shown their windows.
            desktop = [w for w in first_run.report()["desktop"]
                       if w["class"] == "TavroDesktopWindow"]
            self.assertEqual(sorted(w["process"] for w in desktop), sorted(processes.values()))
            self.assertEqual({w["handle"] for w in desktop},
                             {run.report(0)["window"]["handle"] for run in runs.values()})
        with self.subTest("the second answers after the first has gone"):
            self.assertTrue(second_run.first("window_answered")["answered"])
            # It reads the file again and finds what the first wrote before it quit.
            self.assertEqual(second_run.replies()[2]["value"], {"display": self.SAVED})
            self.assertEqual(first_run.replies()[2]["value"], {"display": self.SAVED})
        with open(self.settings_path(), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"display": self.SAVED})


class ShellOriginCallTest(ScenarioTest):
    """Documents of the shell's own pages' scheme are the shell's pages, as on Linux: in the https
    form the engine itself answers them here. The art scheme's documents (an SVG with a script)
    are not, in either form."""

    def test_shell_pages_may_call_art_may_not(self):
        sources = [("https://tavro.localhost/index.html", True),
                   ("https://tavroasset.localhost/brand/logo.svg", False),
                   ("tavroasset://localhost/x", False)]
        steps = list(START)
        for ident, (source, _) in enumerate(sources, start=1):
            steps += [message("load_settings", ident, source=source), wait_reply(ident)]
        run = self.run_scenario(steps + [{"step": "close"}])
        replies = {e["json"]["id"]: e["json"] for e in run.calls("WebView.PostWebMessageAsJson")}
        for ident, (source, admitted) in enumerate(sources, start=1):
            with self.subTest(source):
                self.assertEqual(replies[ident]["ok"], admitted, replies[ident])
        self.assertEqual(run.status, 0, run.output)


class RefusalTest(ScenarioTest):
    """Calls from where no call is admitted get the refusal, and nothing runs."""

    CASES = [
        # (what, frame, source)
        ("foreign source", "main", "https://evil.example/steam"),
        ("child frame of the game", "child", GAME),
        ("plain http game host", "main", "http://tavro.fennickworks.com/steam"),
        ("look-alike host", "main", "https://tavro.fennickworks.com.evil.example/"),
        ("the asset origin on another port", "main", "https://tavroasset.localhost:8443/a.html"),
        ("a host under the asset origin", "main", "https://x.tavroasset.localhost/a.html"),
    ]

    def test_refusals(self):
        steps = START + [{"step": "frame_created", "name": "child"}]
        for ident, (_, frame, source) in enumerate(self.CASES, start=1):
            steps.append(message("save_settings", ident,
                                 {"width": 1920, "height": 1080, "mode": "windowed"},
                                 source=source, frame=frame))
            steps.append(wait_reply(ident, "Frame.PostWebMessageAsJson" if frame == "child"
                                    else "WebView.PostWebMessageAsJson"))
        steps += [{"step": "report"}, {"step": "close"}]
        run = self.run_scenario(steps)
        replies = {e["json"]["id"]: e["json"] for e in
                   run.calls("WebView.PostWebMessageAsJson") + run.calls("Frame.PostWebMessageAsJson")}
        for ident, (what, _, _) in enumerate(self.CASES, start=1):
            with self.subTest(what):
                self.assertEqual(replies[ident], {
                    "id": ident, "ok": False,
                    "error": "Command save_settings not allowed by ACL"})
        # Nothing was saved or applied.
        with open(self.settings_path(), "rb") as f:
            self.assertEqual(f.read(), harness.DEFAULT_SETTINGS_FILE)
        self.assertEqual(run.report()["window"]["client"], [0, 0, 1280, 800])
        self.assertEqual(run.status, 0, run.output)


class ArtTest(ScenarioTest):
    """Art through the resource filter: statuses, headers and the bytes."""

    CASES = [
        # (url, method, status, body)
        ("https://tavroasset.localhost/brand/logo.png", "GET", 200, ART["brand/logo.png"]),
        ("tavroasset://localhost/avatars/fox.webp", "GET", 200, ART["avatars/fox.webp"]),
        ("https://tavroasset.localhost/cards/painted/ace.jpg?v=2", "GET", 200,
         ART["cards/painted/ace.jpg"]),
        ("https://tavroasset.localhost/brand/logo.png", "OPTIONS", 204, b""),
        ("https://tavroasset.localhost/brand/missing.png", "GET", 404, b""),
        ("https://tavroasset.localhost/secret.txt", "GET", 400, b""),
        ("https://tavroasset.localhost/brand/../secret.txt", "GET", 400, b""),
    ]
    TYPES = {".png": "image/png", ".webp": "image/webp", ".jpg": "image/jpeg"}

    def test_art(self):
        steps = START + [{"step": "resource", "method": m, "url": u, "context": "IMAGE"}
                         for u, m, _, _ in self.CASES]
        steps += [{"step": "resource", "url": "https://example.com/x.png", "context": "IMAGE"},
                  {"step": "close"}]
        run = self.run_scenario(steps)
        answers = run.events("resource_answered")
        self.assertEqual(len(answers), len(self.CASES))
        for answer, (url, method, status, body) in zip(answers, self.CASES):
            with self.subTest(url=url, method=method):
                self.assertEqual(answer["url"], url)
                self.assertEqual(answer["status"], status)
                self.assertEqual(answer["body_size"], len(body))
                self.assertEqual(answer["body_sha256"], sha256(body))
                headers = answer["headers"]
                self.assertEqual(headers["access-control-allow-origin"], "*")
                self.assertEqual(headers["access-control-allow-methods"], "GET, OPTIONS")
                ending = os.path.splitext(url.split("?")[0])[1]
                self.assertEqual(headers.get("content-type"),
                                 self.TYPES.get(ending) if status == 200 else None)
        # Only the asset addresses are the program's: anything else goes to the network untouched.
        self.assertEqual([e["url"] for e in run.events("resource_to_network")],
                         ["https://example.com/x.png"])
        self.assertEqual(run.status, 0, run.output)


class NonAsciiTest(ScenarioTest):
    """Installed in a folder with spaces and non-ASCII letters, under a Windows code page that
    cannot spell them: art with non-ASCII names is found and its bytes served."""

    FOLDER = "Tavro Spiele \u00e4\u00f6\u00fc \u6e38\u620f"
    NAME = "brand/\u00e9t\u00e9 \u0394.png"
    DATA = b"\x89PNG-non-ascii"

    def test_non_ascii_install_and_art(self):
        folder = self.install(self.FOLDER)
        path = os.path.join(folder, "bundled-public", self.NAME)
        with open(path, "wb") as f:
            f.write(self.DATA)
        url = "https://tavroasset.localhost/" + self.NAME
        run = self.run_scenario(START + [
            {"step": "resource", "url": url, "context": "IMAGE"},
            {"step": "resource", "url": "https://tavroasset.localhost/brand/logo.png",
             "context": "IMAGE"},
            {"step": "close"}], folder=folder)
        answers = run.events("resource_answered")
        self.assertEqual([(a["url"], a["status"], a["body_sha256"]) for a in answers],
                         [(url, 200, sha256(self.DATA)),
                          ("https://tavroasset.localhost/brand/logo.png", 200,
                           sha256(ART["brand/logo.png"]))])
        self.assertEqual(run.status, 0, run.output)


class NonAsciiUserTest(ScenarioTest):
    """A Windows user whose name has spaces and non-ASCII letters: the settings file and the
    engine's data folder land in that user's folders, named as Windows names them."""

    USER = "J\u00fcrgen \u00c5s \u6e38"

    def setUp(self):
        super().setUp()
        shared = self.prefix
        self.prefix = harness.WinePrefix(os.path.join(self.workdir, "prefix"), user=self.USER)
        self.prefix.boot()
        self.addCleanup(self.prefix.stop)
        self.addCleanup(setattr, self, "prefix", shared)

    def test_settings_and_engine_data_under_the_user(self):
        saved = {"width": 1600, "height": 900, "mode": "windowed"}
        run = self.run_scenario(START + [message("save_settings", 1, saved), wait_reply(1),
                                         {"step": "close"}])
        self.assertEqual(run.replies()[1]["ok"], True, run.replies()[1])
        self.assertEqual(os.path.basename(self.prefix.user_dir()), self.USER)
        settings = os.path.join(self.prefix.user_dir(), "AppData", "Roaming", harness.IDENTIFIER,
                                "settings.json")
        with open(settings, encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"display": saved})
        created = run.calls("Loader.CreateCoreWebView2EnvironmentWithOptions")[0]
        self.assertEqual(created["user_data_folder"].lower(),
                         ("C:\\users\\" + self.USER + "\\AppData\\Local\\" +
                          harness.IDENTIFIER).lower())
        self.assertEqual(run.status, 0, run.output)


class LinkContainmentTest(ScenarioTest):
    """Links below bundled-public: one leading outside the folder is not served (404), one
    leading to art inside it is (200). Wine shows the program a Unix symbolic link as the folder
    it names (it makes no NTFS junctions here), which is what a junction looks like to a program
    that does not ask for reparse points."""

    SECRET = b"not art: the player's own file"

    def test_links(self):
        folder = self.install()
        outside = os.path.join(self.workdir, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.png"), "wb") as f:
            f.write(self.SECRET)
        public = os.path.join(folder, "bundled-public")
        os.symlink(outside, os.path.join(public, "brand", "out"))
        os.symlink(os.path.join(public, "avatars"), os.path.join(public, "brand", "in"))
        os.symlink(os.path.join(outside, "secret.png"), os.path.join(public, "brand", "file.png"))
        cases = [
            ("https://tavroasset.localhost/brand/out/secret.png", 404, b""),
            ("https://tavroasset.localhost/brand/file.png", 404, b""),
            ("https://tavroasset.localhost/brand/in/fox.webp", 200, ART["avatars/fox.webp"]),
        ]
        run = self.run_scenario(START + [{"step": "resource", "url": u, "context": "IMAGE"}
                                         for u, _, _ in cases] + [{"step": "close"}],
                                folder=folder)
        answers = run.events("resource_answered")
        self.assertEqual([(a["url"], a["status"], a["body_sha256"]) for a in answers],
                         [(u, status, sha256(body)) for u, status, body in cases])
        self.assertEqual(run.status, 0, run.output)


class PlacementTest(ScenarioTest):
    """Where the window sits: a borderless start centred on the work area (not at (0,0)), a
    fullscreen window over the whole monitor even after a scale change, and the engine told of
    every move."""

    def start_in(self, mode, steps):
        os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
        with open(self.settings_path(), "w", encoding="utf-8") as f:
            json.dump({"display": {"width": 1280, "height": 800, "mode": mode}}, f)
        return self.run_scenario(START + steps + [{"step": "close"}])

    def test_borderless_start_is_centred(self):
        run = self.start_in("borderless", [{"step": "report"}])
        window = run.report()["window"]
        left, top, right, bottom = window["work_area"]
        self.assertTrue(window["style"] & WS_POPUP)
        self.assertEqual(window["rect"], [left + (right - left - 1280) // 2,
                                          top + (bottom - top - 800) // 2,
                                          left + (right - left - 1280) // 2 + 1280,
                                          top + (bottom - top - 800) // 2 + 800])
        self.assertEqual(run.status, 0, run.output)

    def test_fullscreen_keeps_the_monitor_after_a_scale_change(self):
        run = self.start_in("fullscreen", [
            {"step": "report"},
            {"step": "dpi_changed", "dpi": 144, "rect": [100, 100, 700, 500]},
            {"step": "report"}])
        for index in (0, 1):
            with self.subTest(report=index):
                window = run.report(index)["window"]
                self.assertEqual(window["rect"], window["monitor"])
                self.assertEqual(run.report(index)["engine"]["bounds"],
                                 [0, 0, window["monitor"][2] - window["monitor"][0],
                                  window["monitor"][3] - window["monitor"][1]])
        self.assertEqual(run.status, 0, run.output)

    def test_moves_reach_the_engine(self):
        run = self.start_in("windowed", [{"step": "move_window", "x": 200, "y": 150},
                                         {"step": "report"}])
        moved = [e for e in run.events("step") if e["step"]["step"] == "move_window"][0]["seq"]
        notified = [e["seq"] for e in run.calls("Controller.NotifyParentWindowPositionChanged")]
        self.assertTrue([n for n in notified if moved < n < run.report()["seq"]])
        self.assertEqual(run.report()["window"]["rect"][:2], [200, 150])
        self.assertEqual(run.status, 0, run.output)


class EngineDefaultsTest(ScenarioTest):
    """The engine's features a player could trip over are off (the context menu is the README's:
    editing entries only in a text field or over selected text, Inspect only with the developer
    tools), the view is dark before the first paint, focus goes into the page, downloads never
    start, and the options are Microsoft's."""

    OFF = ["IsStatusBarEnabled", "IsZoomControlEnabled", "AreBrowserAcceleratorKeysEnabled",
           "IsPinchZoomEnabled", "IsSwipeNavigationEnabled"]
    ON = ["IsWebMessageEnabled", "IsScriptEnabled"]

    FIELD = ["undo", "redo", "cut", "copy", "paste", "selectAll", "separator", "spellCheck",
             "separator", "inspectElement"]
    MENUS = [
        # (entries the engine offers, where the player clicked, entries the player sees without
        # and with the developer tools; None: no menu at all)
        (["back", "forward", "reload", "separator", "saveAs", "print", "separator",
          "inspectElement"], {},
         None, ["inspectElement"]),
        (FIELD, {"editable": True},
         FIELD[:8], FIELD),
        (["copy", "copyImage", "saveImageAs", "openLinkInNewWindow"], {"selection": True},
         ["copy"], ["copy"]),
        (["copy", "copyImage", "saveImageAs", "openLinkInNewWindow"], {},
         None, None),
        (["spellCheck", "separator", "copy", "paste"], {},
         None, None),
    ]

    def start(self, env):
        return self.run_scenario(START + [
            dict({"step": "context_menu", "entries": entries}, **spot)
            for entries, spot, _, _ in self.MENUS] + [
            {"step": "download", "uri": "https://tavro.fennickworks.com/save.zip"},
            {"step": "focus", "window": "deactivate"},
            {"step": "focus", "window": "activate"},
            {"step": "report"}, {"step": "close"}], env=env)

    def test_defaults(self):
        for env, devtools in (({}, False), ({"TAVRO_DEVTOOLS": "1"}, True)):
            with self.subTest(env=env):
                run = self.start(env)
                settings = run.report()["engine"]["settings"]
                self.assertEqual(settings["AreDevToolsEnabled"], devtools)
                for name in self.OFF:
                    self.assertFalse(settings[name], name)
                for name in self.ON:
                    self.assertTrue(settings[name], name)
                menus = run.events("context_menu")
                shown = [with_tools if devtools else without
                         for _, _, without, with_tools in self.MENUS]
                self.assertEqual([m["shown"] for m in menus], shown)
                self.assertEqual([m["handled"] for m in menus], [s is None for s in shown])
                self.assertEqual(run.status, 0, run.output)
        # The rest from the last start.
        engine, window = run.report()["engine"], run.report()["window"]
        with self.subTest("dark before the first paint"):
            self.assertEqual(engine["background"], {"r": 17, "g": 17, "b": 17, "a": 255})
            self.assertEqual(window["brush"], "#111111")
            self.assert_order(run, "Controller.put_DefaultBackgroundColor", "WebView.Navigate")
        with self.subTest("external drops reach the page"):
            # The page script keeps a dropped file, link or text from replacing the game and
            # hands dropped files to the host (FileDropTest).
            self.assertTrue(engine["external_drop"])
            self.assertEqual([e["value"] for e in run.calls("Controller.put_AllowExternalDrop")],
                             [True])
        with self.subTest("downloads cancelled"):
            self.assertEqual(run.first("download"),
                             dict(run.first("download"), saved=False))
            self.assertEqual(run.first("DownloadStartingArgs.put_Cancel")["value"], True)
        with self.subTest("focus into the page when ready and on activation"):
            focus = [e["seq"] for e in run.calls("Controller.MoveFocus")]
            activated = [e["seq"] for e in run.events("window_activation") if e["active"]]
            deactivated = [e["seq"] for e in run.events("window_activation") if not e["active"]]
            self.assertLess(focus[0], run.first("WebView.Navigate")["seq"])
            self.assertEqual(len([f for f in focus if f > activated[0]]), 1)
            self.assertEqual([f for f in focus if deactivated[0] < f < activated[0]], [])
        with self.subTest("options as Microsoft's own"):
            options = run.first("Loader.CreateCoreWebView2EnvironmentWithOptions")["options"]
            self.assertIsNone(options["Language"])
            self.assertEqual(options["TargetCompatibleBrowserVersion"], SDK_TARGET_VERSION)
            self.assertTrue(SDK_TARGET_VERSION)


# Two documents' tokens, as the page script makes them (it runs in no document here: the
# scenarios speak for it).
DOC_A = "a1" * 16
DOC_B = "b2" * 16


def page_call(cmd, ident, args=None, doc=DOC_A):
    step = message(cmd, ident, args)
    step["json"]["doc"] = doc
    return step


def page_word(doc, **fields):
    """What the page script posts besides calls: its first word, a close answer."""
    return {"step": "message", "source": GAME, "json": dict(fields, doc=doc)}


def wait_events(doc, event, close=None):
    shape = {"doc": doc}
    if close is not None:
        shape["close"] = close
    return {"step": "wait", "call": "WebView.PostWebMessageAsJson",
            "with": {"json": shape}, "timeout_ms": 10000}


def event_posts(run, doc=None):
    """The deliveries the program posted, as (document number, json), in order."""
    return [(e["document"], e["json"]) for e in run.calls("WebView.PostWebMessageAsJson")
            if "events" in e["json"] and (doc is None or e["json"]["doc"] == doc)]


def delivered(run, doc=DOC_A):
    return [tuple(d) for _, posted in event_posts(run, doc) for d in posted["events"]]


class PageEventsTest(ScenarioTest):
    """event.listen and event.emit from the page, and the window's own events, delivered as the
    Linux page script takes them: [[listener, event, payload], ...] for the calling document."""

    def test_emit_reaches_every_listener_in_one_message(self):
        run = self.run_scenario(START + [
            page_word(DOC_A),
            page_call("event.listen", 1, {"event": "ping"}), wait_reply(1),
            page_call("event.listen", 2, {"event": "ping"}), wait_reply(2),
            page_call("event.listen", 3, {"event": "other"}), wait_reply(3),
            page_call("event.emit", 4, {"event": "ping", "payload": {"n": 1}}), wait_reply(4),
            wait_events(DOC_A, "ping"),
            {"step": "close"}])
        replies = run.replies()
        first, second = replies[1]["value"], replies[2]["value"]
        self.assertEqual(replies[4], {"id": 4, "ok": True, "value": None, "doc": DOC_A})
        posts = event_posts(run)
        self.assertEqual(len(posts), 1)
        self.assertEqual(posts[0][1]["events"],
                         [[first, "ping", {"n": 1}], [second, "ping", {"n": 1}]])
        # The emit is answered first; the deliveries follow on a later turn.
        emitted = [e["seq"] for e in run.calls("WebView.PostWebMessageAsJson")
                   if e["json"].get("id") == 4][0]
        self.assertLess(emitted, [e["seq"] for e in run.calls("WebView.PostWebMessageAsJson")
                                  if "events" in e["json"]][0])
        self.assertEqual(run.status, 0, run.output)

    def test_window_events(self):
        listens = []
        for ident, event in enumerate(["resized", "moved", "focus_changed", "theme_changed"], 1):
            listens += [page_call("event.listen", ident, {"event": event}), wait_reply(ident)]
        run = self.run_scenario(START + [{"step": "theme", "dark": False},
                                         {"step": "focus", "window": "activate"},
                                         page_word(DOC_A)] + listens + [
            {"step": "move_window", "x": 210, "y": 160}, wait_events(DOC_A, "moved"),
            {"step": "resize_window", "width": 1000, "height": 700},
            wait_events(DOC_A, "resized"),
            {"step": "focus", "window": "deactivate"}, wait_events(DOC_A, "focus"),
            {"step": "theme", "dark": True}, wait_events(DOC_A, "theme"),
            page_call("window.theme", 5), wait_reply(5),
            page_call("window.is_focused", 6), wait_reply(6),
            page_call("window.inner_size", 7), wait_reply(7),
            {"step": "theme", "dark": False},
            {"step": "report"}, {"step": "close"}])
        replies = run.replies()
        ids = {replies[i]["value"]: name for i, name in
               enumerate(["resized", "moved", "focus_changed", "theme_changed"], 1)}
        got = [(ids[listener], event, payload) for listener, event, payload in delivered(run)]
        client = run.report()["window"]["client"]
        width, height = client[2] - client[0], client[3] - client[1]
        # The last theme step comes after the report: its event is not counted here.
        self.assertEqual(got[:4], [
            ("moved", "moved", {"x": 210, "y": 160}),
            ("resized", "resized", {"width": width, "height": height}),
            ("focus_changed", "focus_changed", {"focused": False}),
            ("theme_changed", "theme_changed", {"theme": "dark"}),
        ])
        self.assertEqual(replies[5]["value"], "dark")
        self.assertFalse(replies[6]["value"])
        self.assertEqual(replies[7]["value"], {"width": width, "height": height})
        self.assertEqual(run.status, 0, run.output)


class CloseRequestTest(ScenarioTest):
    """A close with a close_requested listener asks the page first; the page may keep the window
    once, a close soon after closes without asking, and a page that never answers does not keep
    it either."""

    def ask(self, answer_steps):
        return self.run_scenario(START + [
            page_word(DOC_A),
            page_call("event.listen", 1, {"event": "close_requested"}), wait_reply(1),
            {"step": "close"}, wait_events(DOC_A, "close_requested", close=1)] + answer_steps,
            timeout=60)

    def questions(self, run):
        return [posted for _, posted in event_posts(run) if "close" in posted]

    def test_prevented_then_insisted(self):
        run = self.ask([page_word(DOC_A, close=1, prevented=True), {"step": "report"},
                        {"step": "close"}])
        listener = run.replies()[1]["value"]
        self.assertEqual(self.questions(run), [
            {"doc": DOC_A, "close": 1, "events": [[listener, "close_requested", None]]}])
        self.assertTrue(run.report()["window"]["visible"], "the page kept the window")
        self.assertEqual(run.status, 0, run.output)

    def test_allowed(self):
        run = self.ask([page_word(DOC_A, close=1, prevented=False)])
        self.assertEqual(len(self.questions(run)), 1)
        self.assertEqual(run.status, 0, run.output)

    def test_unanswered_closes_after_the_wait(self):
        run = self.ask([{"step": "report"}])
        self.assertEqual(len(self.questions(run)), 1)
        self.assertTrue(run.report()["window"]["visible"], "asked, not closed at once")
        self.assertEqual(run.status, 0, run.output)


class DocumentTokenTest(ScenarioTest):
    """Every document numbers its calls from 1 and the engine posts to the document it shows
    now: an answer or an event for a document that has gone never reaches the next one."""

    def test_gone_document_gets_nothing(self):
        run = self.run_scenario(START + [
            page_word(DOC_A),
            page_call("event.listen", 1, {"event": "ping"}), wait_reply(1),
            {"step": "navigation", "url": GAME}, {"step": "document_created"},
            # The old document's call arrives late, before the new one has said a word.
            page_call("window.inner_size", 2, doc=DOC_A),
            page_word(DOC_B),
            page_call("window.inner_size", 2, doc=DOC_A),
            page_call("event.emit", 1, {"event": "ping", "payload": 1}, doc=DOC_B),
            wait_reply(1),
            page_call("event.listen", 2, {"event": "ping"}, doc=DOC_B), wait_reply(2),
            page_call("event.emit", 3, {"event": "ping", "payload": 2}, doc=DOC_B),
            wait_events(DOC_B, "ping"),
            {"step": "close"}])
        posts = [(e["document"], e["json"]) for e in run.calls("WebView.PostWebMessageAsJson")]
        second = [posted for document, posted in posts if document == 2]
        self.assertTrue(second)
        for posted in second:
            with self.subTest(posted=posted):
                self.assertEqual(posted["doc"], DOC_B)
        self.assertEqual([p.get("id") for p in second if "id" in p], [1, 2, 3])
        listener = [p for p in second if p.get("id") == 2][0]["value"]
        self.assertEqual([p["events"] for p in second if "events" in p],
                         [[[listener, "ping", 2]]])
        self.assertEqual(run.status, 0, run.output)


def page_drop(doc, files, x=300, y=200.5, frame="main"):
    """The page script's word for files dropped on its document: the position in the message,
    the files as its additional objects."""
    return {"step": "message", "frame": frame, "source": GAME, "files": files,
            "json": {"doc": doc, "drop": {"x": x, "y": y}}}


class FileDropTest(ScenarioTest):
    """Files dropped on the page reach its drag_enter and drag_drop listeners with their paths,
    as on Linux, only from the document the web view shows now; a dropped file never replaces
    the game."""

    CARD = "C:\\users\\p\\Desktop\\card one.png"
    QUEEN = "C:\\users\\p\\Desktop\\Kartenk\u00f6nigin \u2660 \U0001F0AD.png"
    FILE_ADDRESS = "file:///C:/users/p/Desktop/card%20one.png"

    def listen(self, doc, first_id):
        return [page_call("event.listen", first_id, {"event": "drag_enter"}, doc=doc),
                wait_reply(first_id),
                page_call("event.listen", first_id + 1, {"event": "drag_drop"}, doc=doc),
                wait_reply(first_id + 1)]

    def test_drops(self):
        run = self.run_scenario(START + [page_word(DOC_A)] + self.listen(DOC_A, 1) + [
            page_drop(DOC_A, [self.CARD, None, self.QUEEN]),
            wait_events(DOC_A, "drag"),
            # The next document: a late drop of the old one, a frame's drop and a drop without
            # files come to nothing; the last drop shows that nothing came before it.
            {"step": "navigation", "url": GAME}, {"step": "document_created"},
            page_word(DOC_B)] + self.listen(DOC_B, 1) + [
            page_drop(DOC_A, [self.CARD]),
            {"step": "frame_created", "name": "child"},
            page_drop(DOC_B, [self.CARD], frame="child"),
            page_drop(DOC_B, []),
            page_drop(DOC_B, [None]),
            page_drop(DOC_B, [self.QUEEN], x=5, y=6),
            wait_events(DOC_B, "drag"),
            # Not taken by the page (a document without the page script): never loaded.
            {"step": "navigation", "url": self.FILE_ADDRESS},
            {"step": "report"}, {"step": "close"}])
        position = {"x": 300, "y": 200.5}
        with self.subTest("drag_enter then drag_drop, with the files' paths"):
            # Both documents number their calls from 1: the first one's answers.
            replies = {e["json"]["id"]: e["json"] for e in run.calls("WebView.PostWebMessageAsJson")
                       if e["json"].get("doc") == DOC_A and "id" in e["json"]}
            enter, drop = replies[1]["value"], replies[2]["value"]
            payload = {"paths": [self.CARD, self.QUEEN], "position": position}
            self.assertEqual(delivered(run, DOC_A), [(enter, "drag_enter", payload),
                                                     (drop, "drag_drop", payload)])
            self.assertEqual(len(event_posts(run, DOC_A)), 1, "one message for the drop")
        with self.subTest("nothing from a gone document, a frame, or a drop without files"):
            second = [posted for document, posted in event_posts(run, DOC_B)]
            self.assertEqual(len(second), 1)
            payload = {"paths": [self.QUEEN], "position": {"x": 5, "y": 6}}
            self.assertEqual([event for _, event, got in delivered(run, DOC_B)
                              if got == payload], ["drag_enter", "drag_drop"])
            self.assertEqual(len(delivered(run, DOC_B)), 2)
            self.assertEqual(run.calls("Frame.PostWebMessageAsJson"), [])
        with self.subTest("a file: address is never loaded"):
            self.assertEqual([e["uri"] for e in run.events("navigation_cancelled")],
                             [self.FILE_ADDRESS])
            self.assertEqual([e["value"] for e in run.calls("NavigationStartingArgs.put_Cancel")],
                             [True])
            engine = run.report()["engine"]
            self.assertEqual((engine["source"], engine["document"]), (GAME, 2))
            cancelled = run.first("navigation_cancelled")["seq"]
            self.assertEqual([e for e in run.calls("WebView.Navigate") if e["seq"] > cancelled],
                             [], "a cancelled load is no failure of the game's")
        self.assertEqual(run.status, 0, run.output)


class HostFactsTest(ScenarioTest):
    """Facts the Windows program now gives: the cursor, the theme, the developer tools, the
    application's listeners."""

    def test_facts(self):
        run = self.run_scenario(START + [
            {"step": "theme", "dark": False},
            page_word(DOC_A),
            page_call("window.cursor_position", 1), wait_reply(1),
            page_call("window.theme", 2), wait_reply(2),
            {"step": "context_menu", "entries": ["back", "inspectElement"]},
            page_call("webview.toggle_devtools", 3), wait_reply(3),
            {"step": "context_menu", "entries": ["back", "inspectElement"]},
            page_call("app.register_listener", 4, {"event": "x"}), wait_reply(4),
            # The application's listeners go with the document that made them.
            {"step": "navigation", "url": GAME}, page_word(DOC_B),
            page_call("app.remove_listener", 5, {"event": "x", "id": 1}, doc=DOC_B), wait_reply(5),
            {"step": "close"}])
        replies = run.replies()
        for ident in (1, 2, 3, 4):
            with self.subTest(ident=ident):
                self.assertTrue(replies[ident]["ok"], replies[ident])
        self.assertFalse(replies[5]["ok"], replies[5])
        self.assertEqual(replies[5]["error"], "no listener 1 for event x")
        self.assertEqual(set(replies[1]["value"]), {"x", "y"})
        self.assertEqual(replies[2]["value"], "light")
        self.assertEqual(run.calls("WebView.OpenDevToolsWindow"), [
            dict(run.calls("WebView.OpenDevToolsWindow")[0], devtools_enabled=True)])
        # Inspect joins the context menu once the tools are on.
        self.assertEqual([m["shown"] for m in run.events("context_menu")],
                         [None, ["inspectElement"]])
        self.assertEqual(run.status, 0, run.output)


NOT_AVAILABLE = " is not available in this shell"


class OperationsTest(ScenarioTest):
    """Every host operation a page may call, from the core's registry, called from the game's
    document: none answers "not available"."""

    def admitted_operations(self):
        status, output = self.run_program([os.environ["TAVRO_OPERATION_NAMES"]])
        self.assertEqual(status, 0, output)
        pairs = [line.split() for line in output.splitlines() if line.strip()]
        self.assertTrue(pairs)
        return pairs

    def test_every_operation_answers(self):
        pairs = self.admitted_operations()
        self.assertIn(("event", "event.listen"), [tuple(p) for p in pairs])
        steps = START + [page_word(DOC_A)]
        for ident, (_, name) in enumerate(pairs, start=1):
            steps += [page_call(name, ident), wait_reply(ident)]
        run = self.run_scenario(steps + [{"step": "close"}])
        replies = run.replies()
        self.assertEqual(sorted(replies), list(range(1, len(pairs) + 1)))
        unavailable = {name for ident, (_, name) in enumerate(pairs, start=1)
                       if not replies[ident]["ok"] and
                       replies[ident]["error"] == name + NOT_AVAILABLE}
        self.maxDiff = None
        self.assertEqual(sorted(unavailable), [])
        self.assertEqual(run.status, 0, run.output)


class PathsTest(ScenarioTest):
    """The path operations by Windows rules, and the well-known folders as the Wine prefix names
    them: the application's own under the roaming application-data folder, where its settings
    file is. Installed in a non-ASCII folder, whose path must reach the page as UTF-8."""

    CALLS = [
        # (operation, arguments, expected value, or None where the test works it out)
        ("path.normalize", {"path": "C:/a/./b/../c/"}, "C:\\a\\c\\"),
        ("path.normalize", {"path": "C:\\..\\x"}, "C:\\x"),
        ("path.basename", {"path": "\\\\srv\\share\\art\\fox.webp"}, "fox.webp"),
        ("path.dirname", {"path": "C:\\Games\\Tavro"}, "C:\\Games"),
        ("path.extname", {"path": "D:\\saves\\slot.tar.gz"}, ".gz"),
        ("path.is_absolute", {"path": "c:/x"}, True),
        ("path.is_absolute", {"path": "\\x"}, False),
        ("path.is_absolute", {"path": "/x"}, False),
        ("path.join", {"paths": ["saves", "", "slot1/"]}, "saves\\slot1\\"),
        ("path.resolve", {"paths": ["D:\\d", "\\x", "y"]}, "D:\\x\\y"),
        ("path.resolve", {"paths": ["x"]}, None),
        ("path.resolve_directory", {"directory": "app_config"}, None),
        ("path.resolve_directory", {"directory": "home"}, None),
        ("path.resolve_directory", {"directory": "resources"}, None),
        ("path.resolve_directory", {"directory": "temp"}, None),
    ]

    def test_paths(self):
        folder = self.install(NonAsciiTest.FOLDER)
        steps = START + [page_word(DOC_A)]
        for ident, (name, args, _) in enumerate(self.CALLS, start=1):
            steps += [page_call(name, ident, args), wait_reply(ident)]
        runtime = len(self.CALLS) + 1
        steps += [page_call("path.resolve_directory", runtime, {"directory": "runtime"}),
                  wait_reply(runtime)]
        # An image read from below the non-ASCII folder: its path reaches the file as UTF-8.
        shutil.copy(os.path.join(HERE, "..", "data", "images", "rgba-3x2.png"),
                    os.path.join(folder, "bundled-public", "ä.png"))
        image = runtime + 1
        steps += [page_call("image.from_path", image,
                            {"path": winpath(folder) + "\\bundled-public\\ä.png"}),
                  wait_reply(image), {"step": "close"}]
        run = self.run_scenario(steps, folder=folder)
        replies = run.replies()
        for ident, (name, args, value) in enumerate(self.CALLS, start=1):
            with self.subTest(name=name, args=args):
                self.assertTrue(replies[ident]["ok"], replies[ident])
                if value is not None:
                    self.assertEqual(replies[ident]["value"], value)
        worked_out = {args.get("directory", "cwd"): replies[ident]["value"]
                      for ident, (_, args, value) in enumerate(self.CALLS, start=1)
                      if value is None}
        # The program's current directory is the test's, on Wine's Z: drive.
        self.assertEqual(worked_out["cwd"], winpath(os.getcwd()) + "\\x")
        user = "C:\\users\\" + os.path.basename(self.prefix.user_dir())
        # Windows names compare without case; Wine spells its folders its own way.
        self.assertEqual(worked_out["home"].lower(), user.lower())
        self.assertEqual(worked_out["app_config"].lower(),
                         (user + "\\AppData\\Roaming\\" + harness.IDENTIFIER).lower())
        self.assertEqual(worked_out["resources"].lower(), winpath(folder).lower())
        self.assertRegex(worked_out["temp"], r"^[A-Za-z]:\\[^\\]")
        self.assertEqual(replies[runtime], {
            "id": runtime, "ok": False, "doc": DOC_A,
            "error": "the runtime directory is not available: Windows has no runtime directory"})
        self.assertTrue(replies[image]["ok"], replies[image])
        self.assertEqual(run.status, 0, run.output)


class ImageWorkerTest(ScenarioTest):
    """image.from_path decodes on a worker: a call the page makes after it is answered first,
    the window answers another thread's message while the decode runs, and the image's answer,
    posted from the UI thread once the decode is back, is a handle to the whole image. The same
    call of a document that has gone by then gets no answer."""

    def test_decode_answers_from_a_worker(self):
        folder = self.install()
        with open(os.path.join(folder, "bundled-public", "large.png"), "wb") as f:
            f.write(harness.png_bytes(4096, 4096))
        path = winpath(folder) + "\\bundled-public\\large.png"
        long_wait = {"timeout_ms": 60000}
        run = self.run_scenario(START + [
            page_word(DOC_A),
            page_call("image.from_path", 1, {"path": path}),
            page_call("app.name", 2),
            {"step": "ping_window", "timeout_ms": 2000},
            wait_reply(2), {"step": "wait", "event": "window_answered"},
            dict(wait_reply(1), **long_wait),
            page_call("image.size", 3, {"rid": 1}), wait_reply(3),
            # A decode the next document's start overtakes: nothing reaches the new document.
            page_call("image.from_path", 4, {"path": path}),
            {"step": "navigation", "url": GAME}, page_word(DOC_B),
            page_call("app.name", 1, doc=DOC_B), wait_reply(1),
            {"step": "pause", "ms": 3000},
            {"step": "close"}], folder=folder)
        first = [e for e in run.calls("WebView.PostWebMessageAsJson") if e["document"] == 1]
        answers = [e["json"]["id"] for e in first if "id" in e["json"]]
        self.assertEqual(answers[:2], [2, 1], "the cheap call is answered before the decode")
        by_id = {e["json"]["id"]: e["json"] for e in first if "id" in e["json"]}
        self.assertEqual(by_id[1], {"id": 1, "ok": True, "value": 1, "doc": DOC_A})
        self.assertEqual(by_id[3]["value"], {"width": 4096, "height": 4096})
        self.assertNotIn(4, by_id, "the gone document's decode is never answered")
        later = [e["json"] for e in run.calls("WebView.PostWebMessageAsJson")
                 if e["document"] == 2 and "id" in e["json"]]
        self.assertEqual([(j["id"], j["doc"]) for j in later], [(1, DOC_B)])
        pinged = run.first("window_answered")
        self.assertTrue(pinged["answered"])
        self.assertEqual(run.status, 0, run.output)


class OlderRuntimeTest(ScenarioTest):
    """A runtime older than the SDK's target cannot host the program: the missing-runtime dialog,
    as when none is installed, and the same end."""

    def test_older_runtime(self):
        folder = self.install()
        scenario = os.path.join(self.workdir, "scenario.jsonl")
        log = os.path.join(self.workdir, "log.jsonl")
        with open(scenario, "w", encoding="utf-8") as f:
            f.write(json.dumps({"runtime_version": "100.0.1185.36"}) + "\n")
        stderr, code = self.close_missing_runtime_dialog(
            [os.path.join(folder, "tavro-desktop.exe")],
            {"TAVRO_STANDIN_SCENARIO": winpath(scenario), "TAVRO_STANDIN_LOG": winpath(log)})
        self.assertEqual(stderr, FATAL_LINE)
        self.assertEqual(code, 3)
        with open(log, encoding="utf-8") as f:
            calls = [json.loads(line).get("call") for line in f]
        # The version was asked for; no environment was tried.
        self.assertIn("Loader.GetAvailableCoreWebView2BrowserVersionString", calls)
        self.assertNotIn("Loader.CreateCoreWebView2EnvironmentWithOptions", calls)


class UnreachableTest(ScenarioTest):
    """The game cannot be reached: the shell's own "cannot reach the game" page, served by the
    program, names the reason and the address; a failure that is not about reaching the server
    (credentials asked for) keeps the engine's handling."""

    def test_unreachable_page(self):
        run = self.run_scenario([
            {"step": "wait", "call": "WebView.Navigate"},
            {"step": "navigation", "url": GAME, "status": "HOST_NAME_NOT_RESOLVED"},
            {"step": "wait", "call": "WebView.Navigate"},
            {"step": "report"}, {"step": "close"}])
        pages = [n["uri"] for n in run.calls("WebView.Navigate")]
        self.assertEqual(pages[0], GAME)
        self.assertEqual(len(pages), 2, pages)
        self.assertTrue(pages[1].startswith(UNREACHABLE), pages[1])
        query = parse_qs(urlsplit(pages[1]).query)
        self.assertEqual(query["address"], [GAME])
        self.assertEqual(query["detail"], ["the host name could not be resolved"])
        self.assertEqual(run.status, 0, run.output)

    def test_not_a_reachability_failure(self):
        run = self.run_scenario([
            {"step": "wait", "call": "WebView.Navigate"},
            {"step": "navigation", "url": GAME,
             "status": "VALID_AUTHENTICATION_CREDENTIALS_REQUIRED"},
            message("load_settings", 1), wait_reply(1),
            {"step": "close"}])
        self.assertEqual([n["uri"] for n in run.calls("WebView.Navigate")], [GAME])
        self.assertEqual(run.status, 0, run.output)


class NetworkBackTest(ScenarioTest):
    """The network comes back while the "cannot reach the game" page shows: the program hears it
    from the system's network list manager (here the stand-in's, which this test registers as
    the manager's in-process server in the prefix) and loads the game's address again, on the UI
    thread (the stand-in fails a Navigate from any other). A change that leaves no route out (no
    gateway) is no return; once the game shows, a change loads nothing. The registration is
    removed at exit; a refused one leaves the program as it was, without the prompt retry."""

    SERVER_KEY = (r"HKLM\Software\Classes\CLSID\{DCB00C01-570F-4A9B-8D69-199FDBA5723B}"
                  r"\InprocServer32")
    # The game's load fails, the program shows its page, which the engine commits.
    UNREACHABLE_SHOWN = [
        {"step": "wait", "call": "WebView.Navigate"},
        {"step": "navigation", "url": GAME, "status": "DISCONNECTED"},
        {"step": "wait", "call": "WebView.Navigate"},
        {"step": "navigation"}]

    def setUp(self):
        super().setUp()
        self.folder = self.install()
        display = self.x.display
        system_server = self.prefix.reg_value(self.SERVER_KEY, display=display)
        self.assertTrue(system_server, "the prefix has no network list manager registered")
        self.prefix.reg("add", self.SERVER_KEY, "/ve", "/d",
                        winpath(os.path.join(self.folder, "WebView2Loader.dll")), "/f",
                        display=display)
        # Registered before the prefix is stopped (the cleanups run last first).
        self.addCleanup(self.prefix.reg, "add", self.SERVER_KEY, "/ve", "/d", system_server,
                        "/f", display=display)

    # The program handles a change after the event's call has returned; a pause's timer fires
    # only once the program's queue holds no posted message, so what it did is logged by then.
    HANDLED = {"step": "pause", "ms": 100}

    def test_connectivity_back_loads_the_game_again(self):
        run = self.run_scenario(self.UNREACHABLE_SHOWN + [
            {"step": "connectivity", "value": ["IPV4_SUBNET", "IPV6_SUBNET"]}, self.HANDLED,
            {"step": "connectivity", "value": ["DISCONNECTED"]}, self.HANDLED,
            {"step": "connectivity", "value": ["IPV4_INTERNET"]},
            navigated(GAME),
            {"step": "navigation", "url": GAME},
            {"step": "connectivity", "value": ["IPV4_INTERNET", "IPV6_INTERNET"]}, self.HANDLED,
            message("load_settings", 1), wait_reply(1),
            {"step": "close"}], folder=self.folder)
        pages = [n["uri"] for n in run.calls("WebView.Navigate")]
        self.assertEqual(len(pages), 3, pages)
        self.assertEqual((pages[0], pages[2]), (GAME, GAME))
        self.assertTrue(pages[1].startswith(UNREACHABLE), pages[1])
        changes = run.events("connectivity_changed")
        self.assertEqual([c["sinks"] for c in changes], [1, 1, 1, 1])
        back = changes[2]["seq"]
        retry = run.calls("WebView.Navigate")[2]["seq"]
        with self.subTest("the retry follows the return, not the changes before it"):
            self.assertLess(changes[1]["seq"], back)
            self.assertLess(back, retry)
        advised = run.first("NetworkList.Advise")
        with self.subTest("registered before the first load, removed at exit"):
            self.assertLess(advised["seq"], run.first("WebView.Navigate")["seq"])
            removed = run.calls("NetworkList.Unadvise")
            self.assertEqual([(r["cookie"], r["known"]) for r in removed],
                             [(advised["cookie"], True)])
            self.assertLess(changes[-1]["seq"], removed[0]["seq"])
        self.assertEqual(run.replies()[1]["ok"], True)
        self.assertEqual(run.status, 0, run.output)

    def test_refused_registration_is_harmless(self):
        run = self.run_scenario(self.UNREACHABLE_SHOWN + [
            {"step": "connectivity", "value": ["IPV4_INTERNET"]}, self.HANDLED,
            message("load_settings", 1), wait_reply(1),
            {"step": "close"}], settings={"fail": {"NetworkList.Advise": "0x80004005"}},
            folder=self.folder)
        self.assertEqual(run.first("NetworkList.Advise")["failed"], "0x80004005")
        self.assertEqual(run.first("connectivity_changed")["sinks"], 0)
        pages = [n["uri"] for n in run.calls("WebView.Navigate")]
        self.assertEqual(len(pages), 2, pages)
        self.assertTrue(pages[1].startswith(UNREACHABLE), pages[1])
        # Nothing reaches the page about it: the one message posted is the call's answer.
        self.assertEqual([m["json"].get("id") for m in run.calls("WebView.PostWebMessageAsJson")],
                         [1])
        self.assertEqual(run.calls("WebView.ExecuteScript"), [])
        self.assertEqual(run.calls("NetworkList.Unadvise"), [])
        self.assertEqual(run.status, 0, run.output)


class ProcessFailedTest(ScenarioTest):
    """The engine's processes ending, as on Linux: a crashed page of a game that had settled (run
    for over a minute) is loaded again once, otherwise the shell's own "stopped" page shows (served
    by the host); after the browser process ended, a new environment, controller and web view
    (the old controller closed, its handlers removed) load the game again. Failures of a frame's
    renderer, the GPU process or an unresponsive page leave the page alone."""

    SETTLE = {"step": "pause", "ms": 61000}
    WEBVIEW_EVENTS = {"WebMessageReceived", "WebResourceRequested", "ContentLoading",
                      "NavigationStarting", "NavigationCompleted", "ProcessFailed",
                      "NewWindowRequested", "FrameCreated", "DownloadStarting",
                      "ContextMenuRequested"}

    def test_renderer_and_browser_failures(self):
        stopped = stopped_page(GAME)
        run = self.run_scenario(START + [
            # A crash at once after the start: the stopped page, from the host.
            {"step": "process_failed", "kind": "RENDER_PROCESS_EXITED"},
            navigated(stopped),
            {"step": "navigation", "url": stopped},
            {"step": "resource", "url": stopped, "context": "DOCUMENT"},
            # The player's Reload on that page; the game settles.
            {"step": "navigation", "url": GAME},
            self.SETTLE,
            # A crash after a settled run: the game again, once; a second crash: the page.
            {"step": "process_failed", "kind": "RENDER_PROCESS_EXITED"},
            navigated(GAME),
            {"step": "navigation", "url": GAME},
            {"step": "process_failed", "kind": "RENDER_PROCESS_EXITED"},
            navigated(stopped),
            {"step": "navigation", "url": GAME},
            {"step": "process_failed", "kind": "FRAME_RENDER_PROCESS_EXITED"},
            {"step": "process_failed", "kind": "GPU_PROCESS_EXITED"},
            {"step": "process_failed", "kind": "RENDER_PROCESS_UNRESPONSIVE"},
            self.SETTLE,
            # The browser process: a new web view on the game, with everything wired again.
            {"step": "process_failed", "kind": "BROWSER_PROCESS_EXITED"},
            {"step": "wait", "call": "Controller.Close"},
            navigated(GAME),
            {"step": "navigation", "url": GAME},
            {"step": "document_created"},
            message("load_settings", 1), wait_reply(1),
            {"step": "resource", "url": "https://tavroasset.localhost/brand/logo.png",
             "context": "IMAGE"},
            {"step": "wait", "event": "resource_answered",
             "with": {"url": "https://tavroasset.localhost/brand/logo.png"}},
            {"step": "report"}, {"step": "close"}], timeout=240)
        with self.subTest("where each failure led"):
            self.assertEqual([n["uri"] for n in run.calls("WebView.Navigate")],
                             [GAME, stopped, GAME, stopped, GAME])
        with self.subTest("the stopped page is the host's"):
            answer = [a for a in run.events("resource_answered") if a["url"] == stopped][0]
            self.assertEqual((answer["status"], answer["body_sha256"]),
                             (200, sha256(shell_asset("stopped.html"))))
            self.assertEqual(answer["headers"]["content-type"], "text/html")
        exited = [e["seq"] for e in run.events("step")
                  if e["step"]["step"] == "process_failed"
                  and e["step"]["kind"] == "BROWSER_PROCESS_EXITED"][0]
        environments = run.calls("Loader.CreateCoreWebView2EnvironmentWithOptions")
        with self.subTest("a new environment and controller, the old controller closed"):
            self.assertEqual(len(environments), 2)
            self.assertEqual(len(run.calls("Environment.CreateCoreWebView2Controller")), 2)
            closes = run.calls("Controller.Close")
            self.assertEqual(closes[0]["already_closed"], True)
            self.assertTrue(exited < closes[0]["seq"] < environments[1]["seq"])
        with self.subTest("the old web view's handlers removed, none twice"):
            removed = [e["call"][len("WebView.remove_"):] for e in run.entries
                       if e.get("call", "").startswith("WebView.remove_")
                       and exited < e["seq"] < environments[1]["seq"]]
            self.assertEqual(sorted(removed), sorted(self.WEBVIEW_EVENTS))
        with self.subTest("the new web view has it all before its first navigation"):
            last = run.calls("WebView.Navigate")[-1]
            self.assertEqual(last["scripts"], 1)
            self.assertEqual(run.replies()[1]["ok"], True)
            self.assertEqual(run.report()["engine"]["source"], GAME)
            self.assertEqual(run.report()["engine"]["bounds"], run.report()["window"]["client"])
        self.assertEqual(run.status, 0, run.output)


class NewWindowTest(ScenarioTest):
    """window.open and target=_blank never open an engine popup; a user's http(s) link reaches
    the desktop's opener (under Wine: ShellExecute, winebrowser, then xdg-open, here a logging
    script first in PATH), and nothing else does."""

    CASES = [
        # (uri, user-initiated, opened in the browser)
        ("https://store.example/tavro?x=1&y=2", True, True),
        ("http://127.0.0.1:3001/news", True, True),
        ("https://store.example/popup", False, False),
        ("file:///etc/passwd", True, False),
        ("tavroasset://localhost/brand/logo.png", True, False),
        ("javascript:alert(1)", True, False),
    ]

    def test_new_windows(self):
        bin_dir = os.path.join(self.workdir, "bin")
        opened_log = os.path.join(self.workdir, "opened.txt")
        os.makedirs(bin_dir, exist_ok=True)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % opened_log)
        os.chmod(opener, 0o755)
        run = self.run_scenario(
            START + [{"step": "new_window", "uri": uri, "user_initiated": user}
                     for uri, user, _ in self.CASES] + [{"step": "close"}],
            env={"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")})
        outcomes = run.events("new_window")
        self.assertEqual([(o["uri"], o["handled"], o["engine_popup"]) for o in outcomes],
                         [(uri, True, False) for uri, _, _ in self.CASES])
        wanted = [uri for uri, _, opens in self.CASES if opens]
        opened = self.lines_arriving(opened_log, len(wanted))
        self.assertEqual(sorted(opened), sorted(wanted))
        self.assertEqual(run.status, 0, run.output)

    def lines_arriving(self, path, count, timeout=30, grace=3):
        """The file's lines once `count` have arrived (and a little longer, for any more)."""
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    lines = f.read().splitlines()
            if len(lines) >= count:
                break
            time.sleep(0.2)
        time.sleep(grace)
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()


class ShellOriginTest(ScenarioTest):
    """The shell's own origin is the host's: the placeholder page and the shell's pages from the
    program, any other path a 404 of the shell, whatever asks; nothing under it reaches the
    network."""

    CASES = [
        # (url, context, status, body)
        (SHELL_ORIGIN + "/index.html", "DOCUMENT", 200, "index.html"),
        (SHELL_ORIGIN + "/index.html?from=test#top", "FETCH", 200, "index.html"),
        (stopped_page(GAME), "DOCUMENT", 200, "stopped.html"),
        (SHELL_ORIGIN + "/unreachable.html?retry=2", "DOCUMENT", 200, "unreachable.html"),
        (SHELL_ORIGIN + "/", "DOCUMENT", 404, None),
        (SHELL_ORIGIN + "/favicon.ico", "IMAGE", 404, None),
        (SHELL_ORIGIN + "/../etc/passwd", "FETCH", 404, None),
    ]

    def test_shell_origin(self):
        run = self.run_scenario(START + [
            {"step": "navigation", "url": SHELL_ORIGIN + "/index.html"}] + [
            {"step": "resource", "url": url, "context": context}
            for url, context, _, _ in self.CASES] + [
            {"step": "resource", "url": "https://example.com/", "context": "DOCUMENT"},
            {"step": "close"}])
        filters = run.calls("WebView.AddWebResourceRequestedFilter")
        self.assertIn({"uri": SHELL_ORIGIN + "/*", "context": 0},
                      [{"uri": f["uri"], "context": f["context"]} for f in filters])
        answers = run.events("resource_answered")
        self.assertEqual(len(answers), len(self.CASES))
        for answer, (url, _, status, name) in zip(answers, self.CASES):
            with self.subTest(url=url):
                body = shell_asset(name) if name else b""
                self.assertEqual(answer["url"], url)
                self.assertEqual(answer["status"], status)
                self.assertEqual(answer["body_sha256"], sha256(body))
                self.assertEqual(answer["headers"].get("content-type"),
                                 "text/html" if name else None)
        self.assertEqual([e["url"] for e in run.events("resource_to_network")],
                         ["https://example.com/"])
        self.assertEqual(run.status, 0, run.output)


class StartFailureTest(ScenarioTest):
    """Every failure of the engine's start-up goes through one path: its line and status 3, no
    blank window left and no null web view used; a window the player closes during start-up ends
    the program with status 0."""

    FAILURES = [
        # (what, setup line, line's text)
        ("controller creation refused",
         {"fail": {"Environment.CreateCoreWebView2Controller": "0x80004005"}},
         "cannot create the web view (HRESULT 0x80004005)"),
        ("controller creation completed with a failure",
         {"fail_completion": {"Environment.CreateCoreWebView2Controller": "0x80070005"}},
         "cannot create the web view (HRESULT 0x80070005)"),
        ("no web view from the controller",
         {"fail": {"Controller.get_CoreWebView2": "0x8007139f"}},
         "cannot reach the web view (HRESULT 0x8007139f)"),
        ("script registration refused",
         {"fail": {"WebView.AddScriptToExecuteOnDocumentCreated": "0x8007000e"}},
         "cannot add the page API (HRESULT 0x8007000e)"),
        ("script registration completed with a failure",
         {"fail_completion": {"WebView.AddScriptToExecuteOnDocumentCreated": "0x80004004"}},
         "cannot add the page API (HRESULT 0x80004004)"),
        ("navigation refused",
         {"fail": {"WebView.Navigate": "0x80070057"}},
         "cannot load the start address (HRESULT 0x80070057)"),
    ]
    CLOSES = ["Loader.CreateCoreWebView2EnvironmentWithOptions",
              "Environment.CreateCoreWebView2Controller"]

    def test_failures(self):
        for what, setup, text in self.FAILURES:
            with self.subTest(what):
                run = self.run_scenario([], settings=setup)
                line = "failed to set up the application: %s" % text
                self.assertIn(line, run.output)
                self.assertEqual(run.status, 3, run.output)
                # Nothing was loaded, and no web message handler outlived a failed wiring.
                self.assertEqual([n for n in run.calls("WebView.Navigate") if "failed" not in n],
                                 [])

    def test_closed_during_start_up(self):
        for call in self.CLOSES:
            with self.subTest(call):
                run = self.run_scenario([], settings={"close_window_at": call})
                self.assertEqual(run.first("window_closed_by_player")["at"], call)
                self.assertNotIn("failed to set up", run.output)
                self.assertEqual(run.calls("WebView.Navigate"), [])
                self.assertEqual(run.status, 0, run.output)


class SlowReadTest(ScenarioTest):
    """A host response is read off the UI thread: with an asset handler that takes 3 s (the host
    as the program builds it, tavro_slow_read_probe), the window answers another thread's message
    during the read, and the response reaches the engine afterwards through the request's
    deferral, completed on the UI thread (the stand-in fails the scenario otherwise)."""

    URL = "https://tavroasset.localhost/cards/slow.png"

    def test_window_answers_during_a_slow_read(self):
        folder = self.install()
        shutil.copy(os.environ["TAVRO_SLOW_READ_PROBE"], folder)
        run = self.run_scenario(START + [
            {"step": "resource", "url": self.URL, "context": "IMAGE"},
            {"step": "ping_window", "timeout_ms": 2000},
            {"step": "wait", "event": "window_answered"},
            {"step": "wait", "event": "resource_answered", "timeout_ms": 20000},
            {"step": "close"}], folder=folder,
            program=os.path.basename(os.environ["TAVRO_SLOW_READ_PROBE"]))
        pinged = run.first("window_answered")
        answer = run.first("resource_answered")
        self.assertTrue(pinged["answered"])
        self.assertLess(pinged["ms"], 1500)
        self.assertLess(run.first("ResourceRequestedArgs.GetDeferral")["seq"], pinged["seq"])
        self.assertLess(pinged["seq"], run.first("Deferral.Complete")["seq"])
        self.assertLess(run.first("Deferral.Complete")["seq"], answer["seq"])
        self.assertEqual((answer["url"], answer["status"], answer["body_sha256"]),
                         (self.URL, 200, sha256(b"slow art")))
        self.assertEqual(run.status, 0, run.output)


class ReportsTest(ScenarioTest):
    """The log and the crash dump: the start line and the game's load, the page's console
    errors, warnings and uncaught errors (as the page script posts them, from the top document
    and from a frame), and a fault of the program's own UI thread, which leaves a minidump that
    the next start names in the log."""

    def reports_dir(self):
        return os.path.join(self.prefix.user_dir(), "AppData", "Local", harness.IDENTIFIER)

    def read_log(self):
        try:
            with open(os.path.join(self.reports_dir(), "tavro.log"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def console(self, level, text, frame="main", line=12):
        return {"step": "message", "frame": frame, "source": GAME,
                "json": {"doc": DOC_A, "console": {"level": level, "text": text,
                                                   "source": GAME + "?token=secret",
                                                   "line": line}}}

    def test_console_reaches_the_log_and_a_fault_leaves_a_minidump(self):
        for name in os.listdir(self.reports_dir()) if os.path.isdir(self.reports_dir()) else []:
            if name.startswith(("crash-", "tavro.log", "last-crash")):
                os.remove(os.path.join(self.reports_dir(), name))
        run = self.run_scenario(START + [
            page_word(DOC_A),
            self.console("error", "tavro-error one\nline two"),
            self.console("warn", "tavro-warning"),
            self.console("log", "tavro-log-not-kept"),
            {"step": "frame_created"},
            self.console("error", "Uncaught TypeError: tavro-frame", frame="child", line=3),
            # a call after them: once it is answered, the console messages have been taken
            page_call("app.name", 1), wait_reply(1),
            {"step": "fault"}])
        self.assertTrue(run.events("faulting"), run.output)
        self.assertNotEqual(run.status, 0, run.output)
        log = self.read_log()
        print("\n  log:\n" + log)
        self.assertRegex(log, r" info shell: start: Tavro \d+\.\d+\.\d+, WebView2 [\d.]+, "
                         r"start address " + re.escape(GAME) + "\n")
        self.assertIn(" info shell: page loaded: " + GAME + "\n", log)
        self.assertIn(" error page: tavro-error one\\nline two (" + GAME + ":12)\n", log)
        self.assertIn(" warn page: tavro-warning (" + GAME + ":12)\n", log)
        self.assertIn(" error page: Uncaught TypeError: tavro-frame (" + GAME + ":3)\n", log)
        self.assertNotIn("not-kept", log)
        self.assertNotIn("secret", log)

        dumps = [n for n in os.listdir(self.reports_dir()) if n.startswith("crash-")]
        self.assertEqual(len(dumps), 1, os.listdir(self.reports_dir()))
        self.assertRegex(dumps[0], r"^crash-\d+-\d+\.dmp$")
        with open(os.path.join(self.reports_dir(), dumps[0]), "rb") as f:
            dump = f.read()
        self.assertEqual(dump[:4], b"MDMP")
        self.assertIn(b"Tavro 0.5.0", dump)  # the comment stream

        again = self.run_scenario(START + [{"step": "close"}])
        self.assertEqual(again.status, 0, again.output)
        log = self.read_log()
        self.assertRegex(log, r" error shell: the last run crashed; its report is "
                         r"[A-Z]:\\.*\\AppData\\Local\\com\.fennickworks\.tavro\\" +
                         re.escape(dumps[0]) + "\n")
        self.assertFalse(os.path.exists(os.path.join(self.reports_dir(), "last-crash")))


if __name__ == "__main__":
    unittest.main()
