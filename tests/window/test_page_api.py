"""The page API from an admitted page (127.0.0.1:3001) and from a foreign frame (127.0.0.1:3002),
in one run of the shell on a fresh profile: first-start settings file, user agent, the host's
application information, refused names, argument errors, and quit_app ending the process with 0.
Tests run in name order; the last one quits the shell."""

import errno
import os
import re
import unittest

import harness
from harness import WindowTestCase, page_form, written_form

ACL = "Command %s not allowed by ACL"
DEFAULTS = page_form(1280, 800, "windowed")
UNCHANGED = {"fullscreen": False, "framed": True, "size": (1280, 800)}  # the defaults' window


def arg_error(key, detail):
    return "invalid args `%s` for command `save_settings`: %s" % (key, detail)


def missing(key):
    return arg_error(key, "command save_settings missing required key %s" % key)


class PageApiTest(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.page = cls.server(3001)
            cls.foreign = cls.server(3002, {"/frame.html": ("text/html; charset=utf-8",
                                                            harness.read_page("frame.html"))})
            cls.user = cls.profile()
            cls.shell = cls.start_shell(cls.user, server=cls.page)
            cls.hello = cls.page.wait_hello(timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise

    def invoke(self, command, args=None, **kw):
        return self.page.invoke(command, args, **kw)

    def test_a_first_start_writes_the_default_settings_file(self):
        # The setup hook writes it before the window exists, so it is there once the page runs.
        content = self.user.read_settings()
        self.assertEqual(content, harness.DEFAULT_SETTINGS_FILE)
        self.assertEqual(len(content), 84)
        self.assert_ok(self.invoke("load_settings"), DEFAULTS)

    def test_a_load_settings_reads_and_never_writes(self):
        os.remove(self.user.settings_path)
        try:
            self.assert_ok(self.invoke("load_settings"), DEFAULTS)
            self.assertIsNone(self.user.read_settings(), "load_settings created the file")
        finally:
            self.user.write_settings(harness.DEFAULT_SETTINGS_FILE)

    def test_a_window_title_and_minimum_inner_size(self):
        state = self.shell.state()
        self.assertEqual(state.title, "Tavro")
        self.assertEqual(state.min_size, harness.MIN_INNER)
        # The application's icon, as _NET_WM_ICON: width, height, then the pixels.
        icon = harness.run_x(self.shell.display, ["xprop", "-id", state.wid, "-notype",
                                                  "-len", "16", "-f", "_NET_WM_ICON", "32c",
                                                  " = $0, $1", "_NET_WM_ICON"])
        match = re.match(r"_NET_WM_ICON = (\d+), (\d+)", icon)
        self.assertTrue(match, icon)
        self.assertGreater(int(match.group(1)) * int(match.group(2)), 0)

    def test_b_user_agent_replaces_the_engines(self):
        self.assertEqual(self.hello["userAgent"], harness.USER_AGENT)
        self.assertEqual(self.hello["href"], self.page.origin + "/")
        self.assertEqual(self.hello["bridge"], "object")
        self.assertEqual(self.hello["invoke"], "function")
        agents = {r["headers"].get("User-Agent") for r in self.page.requests}
        self.assertEqual(agents, {harness.USER_AGENT}, "user agents seen by the server")

    def test_c_application_information(self):
        for command, value in [("app.name", "Tavro"), ("app.version", "0.5.0"),
                               ("app.identifier", harness.IDENTIFIER),
                               ("window.title", "Tavro"), ("window.get_all_windows", ["main"]),
                               ("window.is_fullscreen", False), ("window.is_decorated", True)]:
            with self.subTest(command):
                self.assert_ok(self.invoke(command, {}), value)
        with self.subTest("app.host_version"):
            version = self.assert_ok(self.invoke("app.host_version"))
            self.assertIsInstance(version, str)
            self.assertTrue(version)
        with self.subTest("window.inner_size"):
            size = self.assert_ok(self.invoke("window.inner_size"))
            self.assertEqual(size, {"width": 1280, "height": 800})

    def test_c_admitted_operation_not_yet_provided_names_itself(self):
        # The later groups are admitted but not built yet; a call must fail naming the
        # operation, and must never pretend to succeed. When a group is built, its own tests
        # replace its line here.
        for command in ["path.basename", "event.emit", "tray.new"]:
            with self.subTest(command):
                report = self.invoke(command, {"path": "/a/b.png"})
                text = self.assert_rejected(report, None)
                self.assertEqual(text, command + " is not available in this shell")

    def test_d_refused_names(self):
        names = ["window.set_size", "window.close", "window.set_fullscreen",
                 "window.set_decorations", "webview.navigate", "app.hide",
                 "Save_Settings", "QUIT_APP", "quit-app", "delete_everything", "",
                 "load_settings ", "plugin:window|set_size"]
        before = self.user.read_settings()
        for name in names:
            with self.subTest(name=name):
                self.assert_rejected(self.invoke(name, {"width": 1920, "height": 1080}),
                                     ACL % name)
        self.assertEqual(self.user.read_settings(), before)
        self.wait_window_state(self.shell, UNCHANGED, timeout=5, hold=0.5)

    def test_e_argument_errors(self):
        before = self.user.read_settings()
        cases = [
            ("no height", {"width": 1920, "mode": "fullscreen"}, missing("height")),
            ("no width", {"height": 1080, "mode": "fullscreen"}, missing("width")),
            ("no mode", {"width": 1920, "height": 1080}, missing("mode")),
            ("width and mode misnamed", {"Width": 1920, "height": 1080, "Mode": "windowed"},
             missing("width")),
            ("empty object", {}, missing("width")),
            ("positional array", [1920, 1080, "fullscreen"], missing("width")),
            ("no arguments", None, missing("width")),
        ]
        for label, args, text in cases:
            with self.subTest(label):
                self.assert_rejected(self.invoke("save_settings", args), text)
        for label, expression in [("null", "null"), ("number", "1920"), ("string", '"1920"')]:
            with self.subTest("payload " + label):
                self.assert_rejected(self.page.invoke("save_settings", raw_args=expression),
                                     missing("width"))
        with self.subTest("bytes payload"):
            self.assert_rejected(
                self.page.invoke("save_settings", raw_args="new Uint8Array([1, 2, 3])"),
                arg_error("width", "command save_settings expected a value for key width but "
                                   "the IPC call used a bytes payload"))
        # The reader's wording of a type mismatch is its own; it names the argument and is not
        # the missing-key detail.
        mismatches = [
            ("width", {"width": "1920", "height": 1080, "mode": "windowed"}),
            ("width", {"width": -1, "height": 1080, "mode": "windowed"}),
            ("width", {"width": 4294967296, "height": 1080, "mode": "windowed"}),
            ("width", {"width": 1280.5, "height": 800, "mode": "windowed"}),
            ("width", {"width": None, "height": 800, "mode": "windowed"}),
            ("height", {"width": 1280, "height": True, "mode": "windowed"}),
            ("mode", {"width": 1280, "height": 800, "mode": 1}),
            ("mode", {"width": 1280, "height": 800, "mode": ["windowed"]}),
            ("width", {"width": "x", "height": "y", "mode": 2}),
        ]
        for key, args in mismatches:
            with self.subTest(key=key, args=args):
                text = self.assert_rejected(self.invoke("save_settings", args), None)
                prefix = arg_error(key, "")
                self.assertTrue(text.startswith(prefix), text)
                self.assertNotIn("missing required key", text)
                self.assertGreater(len(text), len(prefix))
        self.assertEqual(self.user.read_settings(), before, "a failed call wrote the file")

    def test_f_normalised_saves(self):
        # Refused values come back as the defaults as a whole, in the reply and in the file;
        # extra members are ignored; 4294967295 decodes and is then refused by normalisation.
        cases = [
            ({"width": 1000, "height": 700, "mode": "windowed"}, DEFAULTS),
            ({"width": 1920, "height": 1080, "mode": "Fullscreen"}, DEFAULTS),
            ({"width": 4294967295, "height": 800, "mode": "windowed"}, DEFAULTS),
            ({"width": 1600, "height": 900, "mode": "windowed", "extra": [1], "x": None},
             page_form(1600, 900, "windowed")),
            ({"width": 1280, "height": 800, "mode": "windowed"}, DEFAULTS),
        ]
        for args, reply in cases:
            with self.subTest(args=args):
                self.assert_ok(self.invoke("save_settings", args), reply)
                d = reply["display"]
                self.assertEqual(self.user.read_settings(),
                                 written_form(d["width"], d["height"], d["mode"]))
                self.assert_ok(self.invoke("load_settings", {"ignored": True}), reply)

    def test_g_foreign_frame_is_refused(self):
        before = self.user.read_settings()
        report = self.page.run("""
            const frame = document.createElement("iframe");
            frame.src = "http://127.0.0.1:3002/frame.html";
            document.body.appendChild(frame);
            await new Promise(resolve => frame.addEventListener("load", resolve));
            return "loaded";""")
        self.assert_ok(report, "loaded")
        result = self.foreign.wait_result("frame", timeout=30)["value"]
        self.assertEqual(result["href"], "http://127.0.0.1:3002/frame.html")
        self.assertEqual(result["bridge"], "object", "the bridge is injected into every frame")
        for command, answer in result["calls"].items():
            with self.subTest(command):
                self.assert_rejected(answer, ACL % command)
        self.assertEqual(len(result["calls"]), 5)
        with self.subTest("with a claimed window.origin"):
            self.assert_rejected(result["claimed"], ACL % "quit_app")
        # Refused means nothing happened: the file, the window and the process are unchanged.
        self.assertEqual(self.user.read_settings(), before)
        self.wait_window_state(self.shell, UNCHANGED, timeout=5, hold=0.5)
        self.shell.alive()
        # ... and the admitted page around it still may call.
        self.assert_ok(self.invoke("app.name"), "Tavro")

    def test_g_sandboxed_frame_is_refused(self):
        # Same server as the admitted page, but sandboxed: its origin is opaque, not ours.
        report = self.page.run("""
            const frame = document.createElement("iframe");
            frame.sandbox = "allow-scripts";
            frame.srcdoc = `<script>
              const send = out => parent.postMessage({sandboxed: out}, "*");
              window.__TAVRO__.invoke("load_settings", {})
                .then(v => send({ok: true, value: v}),
                      e => send({ok: false, error: String(e), errorType: typeof e}));
            <\/script>`;
            const message = new Promise(resolve => addEventListener("message", e => {
              if (e.data && e.data.sandboxed) resolve(e.data.sandboxed); }));
            document.body.appendChild(frame);
            return await message;""")
        self.assert_rejected(self.assert_ok(report), ACL % "load_settings")

    def test_g_shells_own_page_is_out_of_reach(self):
        # The placeholder page runs with local rights, so a remote page must neither frame nor
        # read it. A blocked frame never loads; the wait for a load that must not come is bounded.
        report = self.page.run("""
            const frame = document.createElement("iframe");
            frame.src = "tavro://localhost/index.html";
            const loaded = new Promise(resolve => frame.addEventListener("load", () => resolve("load")));
            document.body.appendChild(frame);
            const how = await Promise.race([loaded,
                new Promise(resolve => setTimeout(() => resolve("no load"), 5000))]);
            let framed;
            try { framed = String(frame.contentWindow.location.href); }
            catch (e) { framed = e.name; }
            frame.remove();
            let fetched;
            try { fetched = (await fetch("tavro://localhost/index.html")).status; }
            catch (e) { fetched = "refused"; }
            return {how, framed, fetched};""", timeout=30)
        result = self.assert_ok(report)
        # A SecurityError would mean another origin's document, the placeholder, sat in the frame.
        self.assertNotEqual(result["framed"], "SecurityError", result)
        self.assertEqual(result["fetched"], "refused", result)

    def test_h_unwritable_settings_file(self):
        # A directory where the file should be: the writer's failure reaches the page as
        # "{message} (os error {code})" and the window is left as it was.
        os.remove(self.user.settings_path)
        os.mkdir(self.user.settings_path)
        try:
            report = self.invoke("save_settings", {"width": 1920, "height": 1080,
                                                   "mode": "fullscreen"})
            text = self.assert_rejected(report, None)
            self.assertRegex(text, r"^[^\n]+ \(os error %d\)$" % errno.EISDIR)
            self.wait_window_state(self.shell, UNCHANGED, timeout=5, hold=0.5)
            self.assert_ok(self.invoke("window.is_fullscreen"), False)
        finally:
            os.rmdir(self.user.settings_path)
            self.user.write_settings(harness.DEFAULT_SETTINGS_FILE)

    def test_z_quit_app_ends_with_status_0(self):
        # The page's own report may be cut off by the exit, so the step is not waited for.
        self.page.run("return await window.__TAVRO__.invoke('quit_app', {ignored: 1});",
                      wait=False)
        code = self.shell.wait_exit(timeout=20)
        self.assertEqual(code, 0, harness.describe_status(code))
        # A normal run leaves nothing on stderr that a user would see.
        self.assertEqual(self.shell.stderr(), "")


if __name__ == "__main__":
    unittest.main()
