"""Hostile pages against the real shell: floods of calls, quit_app racing save_settings, new
windows (never a second one; a clicked http(s) link goes to the desktop's default browser),
navigations and frames aimed at the shell's own addresses, and a service worker fetching art. The
shell must stay alive and answer throughout, no page may gain a command it did not have, and
nothing outside bundled-public may be served."""

import json
import os
import stat
import time
import unittest

import harness
from harness import WindowTestCase, page_form, written_form

ACL = "Command %s not allowed by ACL"
DEFAULTS = page_form(1280, 800, "windowed")
HTML = "text/html; charset=utf-8"
ART = harness.png_bytes(4, 3, (10, 200, 30))
SECRET = b"outside bundled-public"

# The service worker answers /sw-art with the art it fetches itself through the https form.
SERVICE_WORKER = b"""
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", e => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", e => {
  const url = new URL(e.request.url);
  if (url.pathname === "/sw-art") {
    e.respondWith(fetch("https://tavroasset.localhost/bg-ingame.png").catch(
      error => new Response("worker fetch failed: " + error, {status: 599})));
  }
});
"""

WORKER_FAILED = "worker fetch failed: TypeError: Load failed"

# A .desktop file standing in for the user's browser: it records every address it is given.
RECORDER = """#!/bin/sh
printf '%%s\\n' "$1" >> %s
"""
DESKTOP = """[Desktop Entry]
Type=Application
Name=Test browser
Exec=%s %%u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
"""


def install_browser(profile, workdir):
    """Makes a recording program the profile's default handler of http and https (GIO reads
    mimeapps.list from XDG_CONFIG_HOME and desktop files from XDG_DATA_HOME/applications)."""
    record = os.path.join(workdir, "opened-urls")
    script = os.path.join(workdir, "test-browser")
    with open(script, "w") as f:
        f.write(RECORDER % record)
    os.chmod(script, stat.S_IRWXU)
    apps = os.path.join(profile.data, "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "tavro-test-browser.desktop"), "w") as f:
        f.write(DESKTOP % script)
    with open(os.path.join(profile.config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=tavro-test-browser.desktop\n"
                "x-scheme-handler/https=tavro-test-browser.desktop\n")
    return record


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


# A link covering the whole page, so that a click anywhere in the window follows it.
LINK_JS = """
document.querySelectorAll("a.cover").forEach(a => a.remove());
const a = document.createElement("a");
a.className = "cover";
a.href = %s;
a.target = "_blank";
a.textContent = "store page";
a.style.cssText = "position:fixed;inset:0;display:block;z-index:9;background:#fff";
if (%s) a.addEventListener("click", e => { e.preventDefault(); window.open(a.href); a.remove(); });
else a.addEventListener("click", () => a.remove());
document.body.appendChild(a);
return "ready";"""


class HostileTest(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            app = os.path.join(cls.class_dir, "app")
            binary = harness.install_copy(app, {"bg-ingame.png": ART, "icons/a.png": ART})
            with open(os.path.join(app, "secret.txt"), "wb") as f:
                f.write(SECRET)
            routes = harness.driver_routes()
            routes["/sw.js"] = ("text/javascript", SERVICE_WORKER)
            cls.page = cls.server(3001, routes)
            cls.foreign = cls.server(3002)
            cls.user = cls.profile()
            cls.opened = install_browser(cls.user, cls.class_dir)
            cls.shell = cls.start_shell(cls.user, server=cls.page, binary=binary)
            cls.page.wait_hello(timeout=60)
            cls.watcher = harness.MapWatcher(cls.xserver.display)
            cls.class_parts.append(cls.watcher)
            cls.shell.window()
        except BaseException:
            cls.tearDownClass()
            raise

    def still_answers(self):
        self.shell.alive()
        self.assert_ok(self.page.invoke("app.name"), "Tavro")

    def frame_foreign_driver(self):
        """The foreign server's driver page, framed by the admitted page: steps for it run in a
        frame whose origin is admitted for nothing."""
        count = len(self.foreign.hellos)
        self.assert_ok(self.page.run("""
            document.querySelectorAll("iframe.foreign").forEach(f => f.remove());
            const frame = document.createElement("iframe");
            frame.className = "foreign";
            frame.src = "http://127.0.0.1:3002/";
            document.body.appendChild(frame);
            return "framed";"""))
        self.foreign.wait_hello(count=count + 1, timeout=30)

    def test_ten_thousand_calls_at_once(self):
        report = self.page.run("""
            const t = window.__TAVRO__;
            const names = ["load_settings", "app.name", "window.inner_size", "quit-app"];
            const calls = Array.from({length: 10000}, (_, i) => t.invoke(names[i %% 4]).then(
                v => ["ok", JSON.stringify(v)], e => ["error", e]));
            const seen = {};
            for (const [how, what] of await Promise.all(calls)) {
              const key = how + " " + what;
              seen[key] = (seen[key] || 0) + 1;
            }
            return seen;""" % (), timeout=180)
        seen = self.assert_ok(report)
        self.assertEqual(seen, {
            "ok " + json.dumps(DEFAULTS, separators=(",", ":")): 2500,
            'ok "Tavro"': 2500,
            'ok {"height":800,"width":1280}': 2500,  # the host's objects have sorted keys
            "error " + ACL % "quit-app": 2500,
        })
        self.still_answers()

    def test_new_windows_without_a_gesture_do_nothing(self):
        before = len(self.watcher.seen())
        opened = read_lines(self.opened)
        report = self.page.run("""
            const opened = [window.open("https://store.example/tavro"), window.open("about:blank"),
                            window.open("http://127.0.0.1:3001/", "_blank", "popup")];
            const a = document.createElement("a");
            a.href = "https://store.example/scripted-click";
            a.target = "_blank";
            document.body.appendChild(a);
            a.click();
            a.remove();
            await new Promise(resolve => setTimeout(resolve, 1500));
            return opened.map(w => w === null);""")
        self.assert_ok(report, [True, True, True])
        self.assertEqual(self.watcher.seen()[before:], [], "a window was mapped")
        self.assertEqual(read_lines(self.opened), opened, "the browser was started")
        self.assertEqual(len(harness.client_list(self.shell.display)), 1)
        self.still_answers()

    def test_clicked_links_open_in_the_default_browser(self):
        before = len(self.watcher.seen())
        state = self.shell.state()
        expected = read_lines(self.opened)
        cases = [("https://store.example/tavro?from=desktop#top", False),
                 ("http://127.0.0.1:9/window-open", True),
                 ("file:///etc/passwd", False),
                 ("tavro://localhost/index.html", False)]
        for url, by_script in cases:
            with self.subTest(url):
                self.assert_ok(self.page.run(LINK_JS % (json.dumps(url), json.dumps(by_script))),
                               "ready")
                self.shell.click(state.size[0] // 2, state.size[1] // 2)
                if url.startswith("http"):
                    expected.append(url)
                    got = harness.deadline_poll(lambda: len(read_lines(self.opened)) >= len(expected),
                                                20, alive=self.shell.alive)
                    self.assertTrue(got, "the default browser was not started for %s" % url)
                else:
                    # Give a wrong launch time to show before looking.
                    self.assert_ok(self.page.run(
                        "await new Promise(r => setTimeout(r, 1000)); return 1;"), 1)
                self.assertEqual(read_lines(self.opened), expected)
        self.assertEqual(self.watcher.seen()[before:], [], "a window was mapped")
        self.still_answers()

    def test_framing_the_shells_addresses_gains_nothing(self):
        self.frame_foreign_driver()
        report = self.foreign.run("""
            const t = window.__TAVRO__;
            const out = {};
            for (const src of ["tavro://localhost/index.html", "ipc://localhost/quit_app?j=%7B%7D",
                               "https://tavroasset.localhost/bg-ingame.png",
                               "https://tavroasset.localhost/../secret.txt",
                               "https://tavroasset.localhost/%2e%2e/secret.txt"]) {
              const frame = document.createElement("iframe");
              frame.src = src;
              document.body.appendChild(frame);
              await new Promise(resolve => setTimeout(resolve, 1500));
              let reach;
              try {
                reach = frame.contentWindow === null ? "no window" : typeof frame.contentWindow.__TAVRO__;
              } catch (e) { reach = e.name; }
              frame.remove();
              out[src] = reach;
            }
            const fetched = {};
            for (const path of ["bg-ingame.png", "../secret.txt", "%2e%2e/secret.txt",
                                "icons/..%2f..%2fsecret.txt", "icons/../../secret.txt"]) {
              try {
                const r = await fetch("https://tavroasset.localhost/" + path);
                fetched[path] = [r.status, (await r.arrayBuffer()).byteLength];
              } catch (e) { fetched[path] = String(e); }
            }
            const calls = {};
            for (const name of ["load_settings", "quit_app", "app.name"]) {
              calls[name] = await t.invoke(name).then(v => ({ok: true, value: v}),
                                                     e => ({ok: false, error: e, errorType: typeof e}));
            }
            return {out, fetched, calls};""", timeout=60)
        value = self.assert_ok(report)
        for src, reach in value["out"].items():
            with self.subTest(src):
                # Either the frame never left this origin (blocked: an empty document of ours,
                # with our own refused bridge) or it holds another origin's document that script
                # here cannot touch.
                self.assertIn(reach, ("SecurityError", "object", "no window"), src)
        self.assertEqual(value["fetched"]["bg-ingame.png"], [200, len(ART)])
        for path, got in value["fetched"].items():
            if path != "bg-ingame.png":
                with self.subTest(path):
                    self.assertIsInstance(got, list, got)
                    self.assertIn(got[0], (400, 404), got)
                    self.assertEqual(got[1], 0, got)
        for name, answer in value["calls"].items():
            with self.subTest(name):
                self.assert_rejected(answer, ACL % name)
        self.still_answers()

    def test_service_worker_fetches_art(self):
        report = self.page.run("""
            const registration = await navigator.serviceWorker.register("/sw.js", {scope: "/"});
            await navigator.serviceWorker.ready;
            if (!navigator.serviceWorker.controller) {
              await new Promise(resolve => navigator.serviceWorker.addEventListener(
                  "controllerchange", resolve, {once: true}));
            }
            const viaWorker = await fetch("/sw-art");
            const direct = await fetch("https://tavroasset.localhost/bg-ingame.png");
            const out = {worker: [viaWorker.status, (await viaWorker.arrayBuffer()).byteLength,
                                  viaWorker.headers.get("content-type")],
                         page: [direct.status, (await direct.arrayBuffer()).byteLength],
                         bridge: await window.__TAVRO__.invoke("app.name")};
            await registration.unregister();
            return out;""", timeout=60)
        value = self.assert_ok(report)
        # The page's own art request is rewritten to the shell's scheme before a worker could
        # see it, so a page under a worker loads art as any other.
        self.assertEqual(value["page"], [200, len(ART)])
        self.assertEqual(value["bridge"], "Tavro")
        # The engine gives a worker no way to the application's schemes (neither address form
        # reaches them; GTK host notes): its own fetch fails as a network error, cleanly.
        self.assertIn(value["worker"], ([200, len(ART), "image/png"],
                                        [599, len(WORKER_FAILED), "text/plain;charset=UTF-8"]))
        self.still_answers()


class TopNavigationTest(WindowTestCase):
    """A page admitted for nothing (127.0.0.1:3002) navigates its own top frame to the shell's
    addresses; each in a fresh run of the shell, since the page may be gone afterwards."""

    def start(self):
        app = os.path.join(self.workdir, "app")
        binary = harness.install_copy(app, {"bg-ingame.png": ART})
        server = self.server(3002)
        shell = self.start_shell(self.profile(), server=server, binary=binary)
        server.wait_hello(timeout=60)
        return server, shell

    def navigate(self, url):
        server, shell = self.start()
        server.run("setTimeout(() => { location.href = %s; }, 0); return 1;" % json.dumps(url))
        # Long enough for the navigation to end either way.
        time.sleep(3)
        shell.alive()
        shell.state()  # the window is still there
        return server, shell

    def test_to_the_shells_own_page(self):
        # Refused by the engine (the scheme is display-isolated): the page stays, and stays
        # refused.
        server, shell = self.navigate("tavro://localhost/index.html")
        report = server.run("""return await window.__TAVRO__.invoke("quit_app").then(
            v => ({ok: true, value: v}), e => ({ok: false, error: e, errorType: typeof e}));""")
        self.assert_rejected(self.assert_ok(report), ACL % "quit_app")
        self.assertEqual(len(server.hellos), 1, "the page was reloaded")
        shell.alive()

    # Neither of these leaves a script of the page behind: the old bridge's scheme is unknown now
    # (the engine's error page), and art is shown as an image document.
    def test_to_the_old_bridge_address(self):
        server, _ = self.navigate("ipc://localhost/quit_app?j=%7B%7D")
        self.assertEqual(len(server.hellos), 1)

    def test_to_art(self):
        server, _ = self.navigate("https://tavroasset.localhost/bg-ingame.png")
        self.assertEqual(len(server.hellos), 1)


class QuitRaceTest(WindowTestCase):
    def test_quit_app_racing_save_settings(self):
        server = self.server(3001)
        user = self.profile()
        shell = self.start_shell(user, server=server)
        server.wait_hello(timeout=60)
        sizes = [(1600, 900), (1920, 1080)]
        server.run("""
            const t = window.__TAVRO__;
            const save = i => t.invoke("save_settings",
                {width: i %% 2 ? 1920 : 1600, height: i %% 2 ? 1080 : 900, mode: "windowed"});
            for (let i = 0; i < 50; ++i) save(i);
            t.invoke("quit_app");
            for (let i = 50; i < 100; ++i) save(i);
            return 1;""" % (), wait=False)
        code = shell.wait_exit(timeout=60)
        self.assertEqual(code, 0, harness.describe_status(code) + "\n" + shell.stderr())
        stored = user.read_settings()
        self.assertIn(stored, [written_form(w, h, "windowed") for w, h in sizes])
        folder = os.path.dirname(user.settings_path)
        self.assertEqual(os.listdir(folder), ["settings.json"], "left-over files")


if __name__ == "__main__":
    unittest.main()
