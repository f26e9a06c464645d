"""The command bridge in the real shell: pages whose Content-Security-Policy forbids every
connection, which frame may call (each judged by its own document's origin), what a page can and
cannot do to window.__TAVRO__, names and arguments the old wire could not carry (non-strings, NUL,
lone surrogates, 16 MiB), and calls cut off by a navigation."""

import base64
import hashlib
import json
import os
import unittest

import harness
from harness import WindowTestCase, page_form, written_form

ACL = "Command %s not allowed by ACL"
DEFAULTS = page_form(1280, 800, "windowed")
HTML = "text/html; charset=utf-8"

# A child document that calls load_settings on load and tells its parent what came back.
CHILD_SCRIPT = """<script>
const report = out => parent.postMessage({child: out}, "*");
window.__TAVRO__.invoke("load_settings").then(
  v => report({ok: true, value: v, origin: self.origin}),
  e => report({ok: false, error: String(e), errorType: typeof e, origin: self.origin}));
</script>"""
CHILD = ("<!doctype html><meta charset=utf-8><title>child</title>" + CHILD_SCRIPT).encode()

# A child in the asset scheme: an SVG document with a script, as any page could frame it.
ASSET_CHILD = ("""<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><script><![CDATA[
const report = out => parent.postMessage({child: out}, "*");
window.__TAVRO__.invoke("load_settings").then(
  v => report({ok: true, value: v, origin: self.origin}),
  e => report({ok: false, error: String(e), errorType: typeof e, origin: self.origin}));
]]></script></svg>""").encode()

# Runs in the driver: frames `src` (or `srcdoc`) with `sandbox`, returns the child's report.
FRAME_JS = """
const frame = document.createElement("iframe");
const how = %s;
if (how.sandbox !== undefined) frame.sandbox = how.sandbox;
if (how.srcdoc !== undefined) frame.srcdoc = how.srcdoc; else frame.src = how.src;
const message = new Promise(resolve => addEventListener("message", function seen(e) {
  if (e.data && e.data.child && e.source === frame.contentWindow) {
    removeEventListener("message", seen);
    resolve(e.data.child);
  }
}));
document.body.appendChild(frame);
const out = await Promise.race([message,
  new Promise(resolve => setTimeout(() => resolve("no report"), 15000))]);
frame.remove();
return out;"""

# A foreign page that keeps the invoke function of a same-origin blank frame, then navigates that
# frame to the admitted origin and calls the kept function: it must not borrow the new document's
# origin. The kept function's document is gone, so its call is dropped: it never settles.
STALE = b"""<!doctype html><meta charset=utf-8><title>stale</title><script>
const result = out => fetch("/result", {method: "POST", body: JSON.stringify({id: "stale", ok: true, value: out})});
const save = {width: 1600, height: 900, mode: "windowed"};
const call = (f, name) => Promise.race([
  f(name, save).then(v => ({ok: true, value: v}), e => ({ok: false, error: String(e), errorType: typeof e})),
  new Promise(resolve => setTimeout(() => resolve("pending"), 3000))]);
window.addEventListener("load", async () => {
  const frame = document.createElement("iframe");
  document.body.appendChild(frame);
  const kept = frame.contentWindow.__TAVRO__.invoke;
  const before = await call(kept, "save_settings");
  await new Promise(resolve => {
    frame.addEventListener("load", resolve, {once: true});
    frame.src = "http://127.0.0.1:3001/child.html";
  });
  const after = await call(kept, "save_settings");
  await result({before, after});
});
</script>"""

SELF_POLICY = "default-src 'self'; script-src 'self' 'unsafe-inline'"

# Under default-src 'self': every command, the outcome posted to the page's own server, then quit.
SELF_PAGE = b"""<!doctype html><meta charset=utf-8><title>strict policy</title><script>
const t = window.__TAVRO__;
const call = async (name, args) => {
  try { return {ok: true, value: await t.invoke(name, args)}; }
  catch (e) { return {ok: false, error: String(e), errorType: typeof e}; }
};
window.addEventListener("load", async () => {
  const out = {load: await call("load_settings"),
               save: await call("save_settings", {width: 1600, height: 900, mode: "windowed"}),
               name: await call("app.name")};
  await fetch("/result", {method: "POST", body: JSON.stringify({id: "policy", ok: true, value: out})});
  await t.invoke("quit_app");
});
</script>"""

# Under default-src 'none' the page can reach no server at all: it reports through what the
# commands leave behind. It saves 1600 x 900 only when load_settings gave the defaults and the
# policy did block its own fetch, then quits.
NONE_SCRIPT = """
const t = window.__TAVRO__;
(async () => {
  let blocked = false;
  try { await fetch("/probe"); } catch (e) { blocked = true; }
  const d = (await t.invoke("load_settings")).display;
  const fresh = d.width === 1280 && d.height === 800 && d.mode === "windowed";
  if (blocked && fresh) await t.invoke("save_settings", {width: 1600, height: 900, mode: "windowed"});
  await t.invoke("quit_app");
})();
"""
NONE_PAGE = ("<!doctype html><meta charset=utf-8><title>no connections</title><script>"
             + NONE_SCRIPT + "</script>").encode()
NONE_POLICY = "default-src 'none'; script-src 'sha256-%s'" % base64.b64encode(
    hashlib.sha256(NONE_SCRIPT.encode()).digest()).decode()


def admitted_routes():
    routes = harness.driver_routes()
    routes.update({
        "/child.html": (HTML, CHILD),
        "/sandbox-header.html": (HTML, CHILD, [("Content-Security-Policy", "sandbox allow-scripts")]),
    })
    return routes


class BridgeTest(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            app = os.path.join(cls.class_dir, "app")
            binary = harness.install_copy(app, {"icons/child.svg": ASSET_CHILD})
            cls.page = cls.server(3001, admitted_routes())
            cls.foreign = cls.server(3002, {"/stale.html": (HTML, STALE), "/child.html": (HTML, CHILD)})
            cls.user = cls.profile()
            cls.shell = cls.start_shell(cls.user, server=cls.page, binary=binary)
            cls.page.wait_hello(timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise

    def frame(self, **how):
        return self.assert_ok(self.page.run(FRAME_JS % json.dumps(how), timeout=40))

    def test_api_cannot_be_replaced_or_wrapped(self):
        report = self.page.run(""""use strict";
            const d = Object.getOwnPropertyDescriptor(window, "__TAVRO__");
            const api = window.__TAVRO__;
            const original = api.invoke;
            const attempts = {};
            try { Object.defineProperty(window, "__TAVRO__", {value: {}}); attempts.redefine = "done"; }
            catch (e) { attempts.redefine = e.name; }
            try { api.invoke = () => Promise.resolve("forged"); attempts.assign = "done"; }
            catch (e) { attempts.assign = e.name; }
            try { delete window.__TAVRO__; attempts.remove = "done"; } catch (e) { attempts.remove = e.name; }
            return {configurable: d.configurable, writable: d.writable, enumerable: d.enumerable,
                    frozen: Object.isFrozen(api), keys: Object.keys(api), attempts,
                    same: window.__TAVRO__ === api && api.invoke === original,
                    detached: await original.call(null, "app.name")};""")
        value = self.assert_ok(report)
        self.assertEqual(value, {
            "configurable": False, "writable": False, "enumerable": False, "frozen": True,
            "keys": ["invoke", "listen"], "same": True, "detached": "Tavro",
            "attempts": {"redefine": "TypeError", "assign": "TypeError", "remove": "TypeError"}})

    def test_names_that_are_not_plain_strings_reject(self):
        before = self.user.read_settings()
        report = self.page.run("""
            const names = [["42", 42], ["undefined", undefined], ["null", null], ["true", true],
                           ["object", {toString() { return "quit_app"; }}], ["symbol", Symbol("quit_app")],
                           ["bigint", 10n], ["array", ["quit_app"]],
                           ["nul", "quit_app\\u0000x"], ["nul only", "\\u0000"],
                           ["lone high", "load_settings\\ud800"], ["lone low", "\\udc00quit_app"],
                           ["pair", "\\ud83d\\ude00"]];
            const out = {};
            for (const [label, name] of names) {
              let promise;
              try { promise = window.__TAVRO__.invoke(name, {}); }
              catch (e) { out[label] = {threw: String(e)}; continue; }
              if (!(promise instanceof Promise)) { out[label] = {notPromise: typeof promise}; continue; }
              try { out[label] = {ok: true, value: await promise}; }
              catch (e) { out[label] = {ok: false, error: e, errorType: typeof e}; }
            }
            const missing = await window.__TAVRO__.invoke().then(v => ({ok: true}), e => e);
            return {out, missing};""")
        value = self.assert_ok(report)
        expected = {
            "42": ACL % "42", "undefined": ACL % "undefined", "null": ACL % "null",
            "true": ACL % "true", "object": ACL % "", "symbol": ACL % "", "bigint": ACL % "",
            "array": ACL % "",
            "nul": ACL % "quit_app\x00x", "nul only": ACL % "\x00",
            "lone high": ACL % "load_settings\ud800", "lone low": ACL % "\udc00quit_app",
            "pair": ACL % "\U0001F600",
        }
        for label, text in expected.items():
            with self.subTest(label):
                self.assert_rejected(value["out"][label], text)
        self.assertEqual(value["missing"], ACL % "undefined")
        self.assertEqual(self.user.read_settings(), before)
        self.shell.alive()

    def test_arguments_that_cannot_be_serialised_reject(self):
        report = self.page.run("""
            const cyclic = {}; cyclic.self = cyclic;
            const out = {};
            for (const [label, args] of [["cyclic", cyclic], ["bigint", {width: 1n}],
                                         ["throwing toJSON", {toJSON() { throw "no"; }}]]) {
              try { out[label] = await window.__TAVRO__.invoke("save_settings", args); }
              catch (e) { out[label] = {error: e, errorType: typeof e}; }
            }
            return out;""")
        value = self.assert_ok(report)
        for label in ("cyclic", "bigint"):
            with self.subTest(label):
                self.assertEqual(value[label]["errorType"], "string")
                self.assertTrue(value[label]["error"].startswith("TypeError"), value[label])
        self.assertEqual(value["throwing toJSON"], {"error": "no", "errorType": "string"})

    def test_lone_surrogate_mode_saves_the_defaults(self):
        self.assert_ok(self.page.invoke("save_settings", {"width": 1600, "height": 900,
                                                          "mode": "windowed"}),
                       page_form(1600, 900, "windowed"))
        report = self.page.run("""return await window.__TAVRO__.invoke("save_settings",
            {width: 1920, height: 1080, mode: "\\ud800"});""")
        self.assert_ok(report, DEFAULTS)
        self.assertEqual(self.user.read_settings(), written_form(1280, 800, "windowed"))

    def test_sixteen_mib_arguments(self):
        pad = 'const pad = "\\u00e9".repeat(8 << 20);  // 16 MiB as UTF-8\n'
        self.assert_ok(self.page.run(pad + 'return await window.__TAVRO__.invoke("load_settings", {pad});',
                                     timeout=120), DEFAULTS)
        self.assert_ok(self.page.run(pad + """return await window.__TAVRO__.invoke("save_settings",
            {width: 1280, height: 800, mode: "windowed", pad});""", timeout=120), DEFAULTS)
        self.assert_rejected(
            self.page.invoke("save_settings", raw_args="new Uint8Array(16 << 20)", timeout=120),
            "invalid args `width` for command `save_settings`: command save_settings expected a "
            "value for key width but the IPC call used a bytes payload")

    def test_frames_are_judged_by_their_own_origin(self):
        admitted = self.page.origin
        cases = [
            ("same-origin frame", {"src": admitted + "/child.html"}, admitted, True),
            ("same-origin srcdoc", {"srcdoc": CHILD_SCRIPT}, admitted, True),
            ("foreign frame", {"src": self.foreign.origin + "/child.html"}, self.foreign.origin,
             False),
            ("sandboxed frame on the admitted origin",
             {"src": admitted + "/child.html", "sandbox": "allow-scripts"}, "null", False),
            ("sandboxed srcdoc", {"srcdoc": CHILD_SCRIPT, "sandbox": "allow-scripts"}, "null", False),
            ("sandboxed by its own header", {"src": admitted + "/sandbox-header.html"}, "null", False),
            ("data: document", {"src": "data:text/html," + CHILD_SCRIPT}, "null", False),
        ]
        for label, how, origin, ok in cases:
            with self.subTest(label):
                out = self.frame(**how)
                self.assertIsInstance(out, dict, out)
                self.assertEqual(out.get("origin"), origin, out)
                if ok:
                    self.assert_ok(out, DEFAULTS)
                else:
                    self.assert_rejected(out, ACL % "load_settings")
        self.shell.alive()

    def test_art_documents_run_no_scripts_and_pictures_still_show(self):
        # Served in a sandbox without scripts: the framed SVG never gets to call (if it did, the
        # access check would refuse the art origin).
        out = self.page.run(FRAME_JS % json.dumps(
            {"src": "https://tavroasset.localhost/icons/child.svg"}), timeout=40)
        self.assert_ok(out, "no report")
        # The same file as a picture, where art is used.
        report = self.page.run("""
            const img = new Image();
            img.src = "https://tavroasset.localhost/icons/child.svg";
            await img.decode();
            return [img.naturalWidth, img.naturalHeight];""")
        self.assert_ok(report, [1, 1])
        self.shell.alive()

    def test_a_kept_function_does_not_borrow_the_next_documents_origin(self):
        before = self.user.read_settings()
        report = self.page.run("""
            const frame = document.createElement("iframe");
            frame.src = "http://127.0.0.1:3002/stale.html";
            document.body.appendChild(frame);
            return "framed";""")
        self.assert_ok(report, "framed")
        value = self.foreign.wait_result("stale", timeout=30)["value"]
        self.assert_rejected(value["before"], ACL % "save_settings")
        self.assertEqual(value["after"], "pending")
        self.assertEqual(self.user.read_settings(), before)

    def test_z_calls_pending_at_a_navigation_are_dropped(self):
        hellos = len(self.page.hellos)
        # Calls in flight in the page and in a same-origin frame that is removed at once; then a
        # reload while the page's calls are still pending.
        self.page.run("""
            const t = window.__TAVRO__;
            const frame = document.createElement("iframe");
            frame.src = "about:blank";
            document.body.appendChild(frame);
            const inner = frame.contentWindow.__TAVRO__.invoke;
            for (let i = 0; i < 500; ++i) inner("load_settings");
            frame.remove();
            for (let i = 0; i < 500; ++i) inner("app.name").catch(() => {});
            for (let i = 0; i < 2000; ++i) t.invoke(i % 2 ? "load_settings" : "window.inner_size");
            location.reload();
            return "reloading";""", wait=False)
        self.page.wait_hello(count=hellos + 1, timeout=60)
        self.assert_ok(self.page.invoke("load_settings"), None)
        self.assert_ok(self.page.invoke("app.name"), "Tavro")
        self.shell.alive()
        self.assertNotIn("CRITICAL", self.shell.stderr())


class StrictPolicyTest(WindowTestCase):
    """Pages whose policy allows no connection to the bridge's old address, each in its own
    run of the shell, ending with quit_app."""

    def run_page(self, path, body, policy):
        server = self.server(3001, {path: (HTML, body, [("Content-Security-Policy", policy)])})
        user = self.profile()
        shell = self.start_shell(user, url=server.origin + path, server=server)
        code = shell.wait_exit(timeout=60)
        self.assertEqual(code, 0, harness.describe_status(code) + "\n" + shell.stderr())
        return server, user

    def test_self_only_policy(self):
        server, user = self.run_page("/policy.html", SELF_PAGE, SELF_POLICY)
        value = server.wait_result("policy", timeout=5)["value"]
        self.assert_ok(value["load"], DEFAULTS)
        self.assert_ok(value["save"], page_form(1600, 900, "windowed"))
        self.assert_ok(value["name"], "Tavro")
        self.assertEqual(user.read_settings(), written_form(1600, 900, "windowed"))

    def test_no_connections_at_all(self):
        server, user = self.run_page("/none.html", NONE_PAGE, NONE_POLICY)
        self.assertEqual(server.requests_for("/probe"), [], "the policy was not in force")
        self.assertEqual(user.read_settings(), written_form(1600, 900, "windowed"))


if __name__ == "__main__":
    unittest.main()
