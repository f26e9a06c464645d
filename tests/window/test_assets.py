"""Art through the asset scheme, both address forms, from an admitted page on 127.0.0.1:3001:
statuses, bodies, the headers script can read (a cross-origin fetch sees only the CORS-safelisted
ones; a document of the scheme itself sees them all), images decoding, the program's own
directory as the resource directory (a copy with its own bundled-public), and a page that leaves
while large answers are still on their way. Also audio that starts without a user gesture, as media
is loaded the same way."""

import base64
import hashlib
import json
import os
import random
import unittest
import urllib.parse

import harness
from harness import WindowTestCase

PNG = harness.png_bytes(3, 2)
FILES = {
    "icons/x.png": PNG,
    "icons/x.svg": b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="5"/>',
    "icons/X.PNG": b"upper-case name",
    "icons/a%20b.png": b"percent stays three characters",
    "icons/noext": b"no extension",
    "icons/probe.svg": harness.read_page("probe.svg"),
    "cards/painted/a.png": PNG,
    "cards/other.png": b"below cards/ but not painted",
    "Icons/x.png": b"wrong case folder",
    "brand/logo.webp": b"RIFF....WEBP",
    "brand/photo.JPEG": b"jpeg bytes",
    "favicon.ico": b"\0\0\1\0icon",
    "bg-ingame.png": PNG,
    "secret.txt": b"not on any allow-list",
}
# Large art: reading one takes the handler long enough that a navigation catches it mid-way.
LARGE = {"cards/painted/large-%d.png" % i: random.Random(i).randbytes(5 << 20) for i in range(8)}
FILES.update(LARGE)
SYMLINKS = [("icons/out.png", "../../outside.png"),  # leads out of bundled-public
            ("icons/in.png", "../brand/logo.webp")]  # stays inside
OUTSIDE = b"outside the asset root"

FIXED = [("access-control-allow-origin", "*"), ("access-control-allow-methods", "GET, OPTIONS"),
         ("cache-control", "public, max-age=31536000, immutable")]

# path (as the page writes it after the host), method, status, content type, body
CASES = [
    ("/icons/x.png", "GET", 200, "image/png", PNG),
    ("/icons/x.png?v=2#top", "GET", 200, "image/png", PNG),
    ("//icons/x.svg", "GET", 200, "image/svg+xml", FILES["icons/x.svg"]),
    ("/icons/X.PNG", "GET", 200, "image/png", FILES["icons/X.PNG"]),
    ("/icons/a%20b.png", "GET", 200, "image/png", FILES["icons/a%20b.png"]),
    ("/icons/noext", "GET", 200, "application/octet-stream", FILES["icons/noext"]),
    ("/icons/in.png", "GET", 200, "image/png", FILES["brand/logo.webp"]),
    ("/cards/painted/a.png", "GET", 200, "image/png", PNG),
    ("/brand/logo.webp", "GET", 200, "image/webp", FILES["brand/logo.webp"]),
    ("/brand/photo.JPEG", "GET", 200, "image/jpeg", FILES["brand/photo.JPEG"]),
    ("/favicon.ico", "GET", 200, "image/x-icon", FILES["favicon.ico"]),
    ("/bg-ingame.png", "GET", 200, "image/png", PNG),
    ("/icons/x.png", "POST", 200, "image/png", PNG),
    ("/icons/out.png", "GET", 404, None, b""),
    ("/icons/missing.png", "GET", 404, None, b""),
    ("/icons/", "GET", 404, None, b""),
    ("/bg-ingame-portrait.png", "GET", 404, None, b""),
    ("/cards/other.png", "GET", 400, None, b""),
    ("/Icons/x.png", "GET", 400, None, b""),
    ("/favicon.ico/", "GET", 400, None, b""),
    ("/secret.txt", "GET", 400, None, b""),
    ("/icons%2Fx.png", "GET", 400, None, b""),
    ("/", "GET", 400, None, b""),
    ("/icons/x.png", "OPTIONS", 204, None, b""),
    ("/nowhere", "OPTIONS", 204, None, b""),
]

BASES = ["https://tavroasset.localhost", "tavroasset://localhost"]

FETCH_JS = """
const b64 = buffer => {
  let s = "";
  for (const byte of new Uint8Array(buffer)) s += String.fromCharCode(byte);
  return btoa(s);
};
const out = [];
for (const [url, method] of %s) {
  try {
    const response = await fetch(url, {method, cache: "no-store"});
    out.push({url, method, status: response.status, headers: [...response.headers],
              body: b64(await response.arrayBuffer())});
  } catch (e) {
    out.push({url, method, error: String(e)});
  }
}
return out;"""


class AssetsTest(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            app = os.path.join(cls.class_dir, "app")
            binary = harness.install_copy(app, FILES, SYMLINKS)
            with open(os.path.join(app, "outside.png"), "wb") as f:
                f.write(OUTSIDE)
            cls.page = cls.server(3001)
            cls.user = cls.profile()
            cls.shell = cls.start_shell(cls.user, server=cls.page, binary=binary)
            cls.page.wait_hello(timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise

    def fetch_all(self, requests):
        report = self.page.run(FETCH_JS % json.dumps(requests), timeout=60)
        return self.assert_ok(report)

    def test_fetch_both_forms(self):
        visible = {}
        for base in BASES:
            requests = [[base + path, method] for path, method, *_ in CASES]
            for (path, method, status, content_type, body), got in zip(CASES, self.fetch_all(requests)):
                with self.subTest(url=base + path, method=method):
                    self.assertNotIn("error", got, "fetch failed")
                    self.assertEqual(got["status"], status)
                    self.assertEqual(base64.b64decode(got["body"]), body)
                    headers = dict(got["headers"])
                    visible.setdefault(base, set()).update(headers)
                    # What script may read of a cross-origin answer must be exactly ours.
                    for name, value in FIXED:
                        if name in headers:
                            self.assertEqual(headers[name], value, name)
                    self.assertEqual(headers.get("content-type"), content_type)
                    self.assertEqual(headers.get("cache-control"), FIXED[2][1])
                    for name in ("etag", "last-modified", "access-control-allow-headers"):
                        self.assertNotIn(name, headers)
        print("\nheaders visible to a cross-origin fetch:",
              {base: sorted(names) for base, names in visible.items()})

    def test_head_answers_200(self):
        for base in BASES:
            got = self.fetch_all([[base + "/favicon.ico", "HEAD"]])[0]
            with self.subTest(base):
                self.assertEqual(got.get("status"), 200, got)
                self.assertEqual(dict(got["headers"]).get("content-type"), "image/x-icon")
                # Either the whole file, like GET, or nothing where the engine drops a HEAD body.
                self.assertIn(base64.b64decode(got["body"]), (b"", FILES["favicon.ico"]))

    def test_images_decode(self):
        report = self.page.run("""
            const out = {};
            for (const url of %s) {
              const image = new Image();
              image.src = url;
              try { await image.decode(); out[url] = [image.naturalWidth, image.naturalHeight]; }
              catch (e) { out[url] = String(e); }
            }
            return out;""" % json.dumps([b + p for b in BASES
                                        for p in ("/icons/x.png", "/cards/painted/a.png",
                                                  "/icons/x.svg", "/icons/missing.png")]))
        for url, size in self.assert_ok(report).items():
            with self.subTest(url):
                if url.endswith("missing.png"):
                    self.assertIsInstance(size, str, "a 404 decoded as an image")
                elif url.endswith(".svg"):
                    self.assertEqual(size, [4, 5])
                else:
                    self.assertEqual(size, [3, 2])

    def test_audio_plays_without_a_user_gesture(self):
        # Media may start without a gesture (the game's music and sounds); the engine's default
        # policy lets only silent media start by itself. On a machine without a
        # sound card the audio libraries complain on stderr, so this is not in a run whose stderr
        # is checked.
        report = self.page.run(r"""
            const rate = 8000, n = 4000, buffer = new ArrayBuffer(44 + n * 2);
            const v = new DataView(buffer);
            const text = (at, t) => { for (let i = 0; i < t.length; i++) v.setUint8(at + i, t.charCodeAt(i)); };
            text(0, "RIFF"); v.setUint32(4, 36 + n * 2, true); text(8, "WAVE"); text(12, "fmt ");
            v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
            v.setUint32(24, rate, true); v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true);
            v.setUint16(34, 16, true); text(36, "data"); v.setUint32(40, n * 2, true);
            for (let i = 0; i < n; i++) v.setInt16(44 + i * 2, Math.sin(i / 4) * 8000, true);
            const audio = new Audio(URL.createObjectURL(new Blob([buffer], {type: "audio/wav"})));
            try {
              await audio.play();
              return {played: true, muted: audio.muted};
            } catch (e) {
              return {played: false, error: e.name + ": " + e.message};
            }""", timeout=30)
        self.assert_ok(report, {"played": True, "muted": False})

    def test_the_schemes_own_documents_run_no_scripts(self):
        # A document served by the scheme (an SVG with a script that would fetch same-origin and
        # report every header it sees) is sandboxed without scripts: it reports nothing, in
        # either address form. Each header's value is the unit tests' (tests/unit/asset_scheme).
        for base in BASES:
            with self.subTest(base):
                report = self.page.run("""
                    const frame = document.createElement("iframe");
                    const message = new Promise(resolve => addEventListener("message",
                        e => { if (e.data && e.data.probe) resolve(e.data); }));
                    frame.src = %s;
                    document.body.appendChild(frame);
                    const result = await Promise.race([message,
                        new Promise(resolve => setTimeout(() => resolve("no report"), 10000))]);
                    frame.remove();
                    return result;""" % json.dumps(base + "/icons/probe.svg"), timeout=30)
                self.assert_ok(report, "no report")

    def test_z_navigating_away_with_large_answers_in_flight(self):
        # Every large file through both address forms, then the page leaves: at once (the
        # requests are still being read for the page) or once the first answer has come (the
        # rest are being read or streamed). The shell must stay up and serve the next document.
        names = list(LARGE)
        urls = [base + "/" + name for base in BASES for name in names]
        for wait in (False, True):
            with self.subTest(wait_for_first_answer=wait):
                hellos = len(self.page.hellos)
                self.page.run("""
                    const replies = %s.map(url => fetch(url, {cache: "no-store"}));
                    let settled = 0;
                    for (const reply of replies) {
                      reply.then(r => r.arrayBuffer()).catch(() => {}).finally(() => settled++);
                    }
                    if (%s) await Promise.race(replies);
                    location.href = "/?settled=" + settled;
                    return "leaving";""" % (json.dumps(urls), json.dumps(wait)), wait=False)
                hello = self.page.wait_hello(count=hellos + 1, timeout=60)
                if wait:
                    query = urllib.parse.parse_qs(urllib.parse.urlsplit(hello["href"]).query)
                    self.assertLess(int(query["settled"][0]), len(urls),
                                    "every answer had arrived before the page left")
                # The next document is served, whole and intact.
                again = [urls[0], urls[-1], BASES[0] + "/icons/x.png"]
                report = self.page.run("""
                    const out = [];
                    for (const url of %s) {
                      const reply = await fetch(url, {cache: "no-store"});
                      const digest = await crypto.subtle.digest("SHA-256", await reply.arrayBuffer());
                      out.push([reply.status, [...new Uint8Array(digest)]
                                .map(b => b.toString(16).padStart(2, "0")).join("")]);
                    }
                    return out;""" % json.dumps(again), timeout=60)
                self.assert_ok(report, [[200, hashlib.sha256(body).hexdigest()] for body in
                                        (LARGE[names[0]], LARGE[names[-1]], PNG)])
                self.assert_ok(self.page.invoke("app.name"), "Tavro")
        self.shell.alive()
        self.assertNotIn("CRITICAL", self.shell.stderr())


if __name__ == "__main__":
    unittest.main()
