#!/usr/bin/env python3
"""The live engine's relay against Chromium alone (no Wine, no program): each mapping the
stand-in DLL relies on, as tables, so that a change of the DevTools protocol or of Chromium shows
here before the Wine tests. This test plays the DLL: it speaks the relay's frames and answers
paused requests and popups as the DLL would on the program's word.

One relay and one browser for the whole run (about 3 s to start); each test has views of its own.
"""

import hashlib
import struct
import zlib
import json
import shutil
import socket
import sys
import threading
import time
import unittest
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from relay import Client, RelayProcess  # noqa: E402

CHROMIUM = shutil.which("chromium")
TIMEOUT = 20

# Bytes 0..255 twice: nothing may be lost or re-encoded on the way.
ALL_BYTES = bytes(range(256)) * 2


class Pages:
    """http://127.0.0.1:PORT and http://localhost:PORT (another site): the pages of `routes`,
    and a record of every path asked for."""

    def __init__(self):
        self.routes = {}
        self.asked = []
        pages = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def do_GET(self):
                pages.asked.append(self.path)
                route = pages.routes.get(self.path.split("?")[0])
                if route is None:
                    self.send_response(HTTPStatus.NOT_FOUND)
                    self.end_headers()
                    return
                body, headers = route
                self.send_response(HTTPStatus.OK)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body.encode())

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def add(self, path, body, headers=None):
        self.routes[path] = (body, headers or {})
        return f"http://127.0.0.1:{self.port}{path}"

    def other_site(self, path):
        return f"http://localhost:{self.port}{path}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def png_pixels(data):
    """(width, height, rows of RGB(A) bytes) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, width = 8, b"", 0
    while at < len(data):
        (size,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            chunks += body
        at += 12 + size
    raw, rows, previous = zlib.decompress(chunks), [], bytearray(width * step)
    stride = width * step
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


class FakeProgram:
    """The DLL's side of the relay, with the program's answers given by the test."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.client = Client(self.sock)
        self.events = []
        self.next_view = 0
        # The program's word: a request's answer (url -> ("fulfill", status, reason, headers,
        # body) / ("fail",) / None to continue) and a popup's (handled or not).
        self.answers = {}
        self.cancel_navigations = set()
        self.handle_popups = True
        self.requests_seen = []

    def send(self, message, raw=b""):
        self.client.send(message, raw)

    def _answer(self, event):
        kind = event.get("ev")
        if kind == "request":
            self.requests_seen.append(event)
            key = event["request"]
            if event["main_document"] and event["url"] in self.cancel_navigations:
                self.send({"op": "request", "request": key, "action": "fail"})
                return
            answer = self.answers.get(event["url"])
            if answer is None:
                self.send({"op": "request", "request": key, "action": "continue"})
                return
            _, status, reason, headers, body = answer
            self.send({"op": "request", "request": key, "action": "fulfill", "status": status,
                       "reason": reason, "headers": headers}, body)
        elif kind == "new_window":
            self.send({"op": "new_window", "request": event["request"],
                       "handled": self.handle_popups})
        elif kind == "pixels":
            self.send({"op": "pixels_done", "view": event["view"]})

    def expect(self, want, timeout=TIMEOUT, after=0):
        """The first event from index `after` on for which want(event) holds."""
        deadline = time.monotonic() + timeout
        index = after
        while True:
            while index < len(self.events):
                event = self.events[index]
                index += 1
                if want(event):
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no such event within {timeout} s; last: "
                                     f"{[e.get('ev') for e in self.events[-15:]]}")
            self.sock.settimeout(left)
            try:
                got = self.client.read()
            except socket.timeout:
                continue
            if got is None:
                raise AssertionError("the relay went")
            for message, raw in got:
                if raw:
                    message["bytes"] = raw
                self.events.append(message)
                self._answer(message)

    def event(self, view, kind, after=0, **fields):
        return self.expect(lambda e: e.get("view") == view and e.get("ev") == kind
                           and all(e.get(k) == v for k, v in fields.items()), after=after)

    def messages(self, view, count, after=0):
        found = []
        index = after
        while len(found) < count:
            event = self.expect(lambda e: e.get("view") == view and e.get("ev") == "message",
                                after=index)
            index = self.events.index(event) + 1
            found.append(event)
        return found

    def new_view(self, scripts=(), filters=(), width=400, height=300):
        self.next_view += 1
        view = self.next_view
        self.send({"op": "create_view", "view": view, "width": width, "height": height})
        self.event(view, "view_ready")
        for script in scripts:
            self.send({"op": "add_script", "view": view, "script": script})
        if filters:
            self.send({"op": "filters", "view": view, "patterns": list(filters)})
        return view

    def close(self):
        self.sock.close()


# A page posting what it is told: its document script.
POST_SCRIPT = "chrome.webview.postMessage({from: 'host script', top: window === window.top, " \
              "href: location.href});"


def setUpModule():
    global relay, program, pages
    if CHROMIUM is None:
        raise unittest.SkipTest("no chromium (scripts/bootstrap windows)")
    relay = RelayProcess(wait=30)
    program = FakeProgram(relay.port)
    program.expect(lambda e: e.get("ev") == "ready")
    pages = Pages()


def tearDownModule():
    program.close()
    relay.stop()
    pages.close()


class ScriptTest(unittest.TestCase):
    def test_document_scripts_run_first_in_order_under_any_policy(self):
        ordered = ["(globalThis.__order = globalThis.__order || []).push('one');",
                   "globalThis.__order.push('two');"]
        report = "chrome.webview.postMessage({order: globalThis.__order.slice(), from: 'host'});"
        page = ("<script>(globalThis.__order = globalThis.__order || []).push('page');"
                "chrome.webview.postMessage({order: globalThis.__order.slice(), from: 'page'})"
                "</script>")
        cases = [
            ("plain", page, {}, [{"from": "host", "order": ["one", "two"]},
                                 {"from": "page", "order": ["one", "two", "page"]}]),
            # The page's own script is refused; the document scripts still run and post.
            ("strict policy", page, {"Content-Security-Policy": "default-src 'none'"},
             [{"from": "host", "order": ["one", "two"]}]),
        ]
        for name, body, headers, want in cases:
            with self.subTest(name):
                url = pages.add(f"/scripts-{len(name)}", body, headers)
                view = program.new_view(scripts=ordered + [report])
                mark = len(program.events)
                program.send({"op": "navigate", "view": view, "url": url})
                program.event(view, "navigation_completed", after=mark, success=True)
                got = program.messages(view, len(want), after=mark)
                self.assertEqual([json.loads(m["json"]) for m in got], want)
                self.assertTrue(all(m["source"] == url and m["main"] for m in got))


class MessageTest(unittest.TestCase):
    def test_messages_name_their_frame_and_host_messages_reach_it(self):
        echo = ("chrome.webview.addEventListener('message', (e) => "
                "chrome.webview.postMessage({echo: e.data, top: window === window.top}));")
        same = pages.add("/frame-same", "<p>same</p>")
        cross = pages.other_site("/frame-cross")
        pages.add("/frame-cross", "<p>cross</p>")
        top = pages.add("/frames", f"<iframe src='{same}'></iframe><iframe src='{cross}'></iframe>")
        view = program.new_view(scripts=[POST_SCRIPT, echo])
        mark = len(program.events)
        program.send({"op": "navigate", "view": view, "url": top})
        got = program.messages(view, 3, after=mark)
        by_source = {m["source"]: m for m in got}
        # frame (source) -> (main, what it says of itself)
        cases = {top: True, same: False, cross: False}
        self.assertEqual(set(by_source), set(cases))
        for source, main in cases.items():
            with self.subTest(source):
                message = by_source[source]
                self.assertEqual(message["main"], main)
                self.assertEqual(json.loads(message["json"]),
                                 {"from": "host script", "top": main, "href": source})
        created = [e for e in program.events[mark:]
                   if e.get("view") == view and e.get("ev") == "frame_created"]
        self.assertEqual(len(created), 2)
        # Host messages: to the top document, and to the cross-site frame (its own process).
        for source in (top, cross):
            with self.subTest(post_to=source):
                at = len(program.events)
                frame = None if source == top else by_source[source]["frame"]
                program.send({"op": "post", "view": view, "frame": frame,
                              "json": json.dumps({"to": source})})
                reply = program.expect(lambda e: e.get("view") == view
                                       and e.get("ev") == "message"
                                       and "echo" in json.loads(e["json"]), after=at)
                self.assertEqual(json.loads(reply["json"]),
                                 {"echo": {"to": source}, "top": source == top})
                self.assertEqual(reply["source"], source)


class ResourceTest(unittest.TestCase):
    def test_answers_reach_the_page_exactly(self):
        cors = [["Access-Control-Allow-Origin", "*"]]
        # url, the program's answer, what the page sees (status, x-test header, body's sha256)
        base = "https://asset.invalid/"
        cases = [
            ("bytes", (200, "OK", cors + [["Content-Type", "application/octet-stream"],
                                         ["X-Test", "yes"],
                                         ["Access-Control-Expose-Headers", "X-Test"]],
                       ALL_BYTES),
             {"status": 200, "test": "yes", "sha": hashlib.sha256(ALL_BYTES).hexdigest(),
              "type": "application/octet-stream"}),
            ("empty", (204, "No Content", cors, b""),
             {"status": 204, "test": None, "sha": hashlib.sha256(b"").hexdigest(), "type": None}),
            ("missing", (404, "Not Found", cors + [["Content-Type", "text/plain"]], b"gone"),
             {"status": 404, "test": None, "sha": hashlib.sha256(b"gone").hexdigest(),
              "type": "text/plain"}),
            ("refused", (400, "Bad Request", cors, b""),
             {"status": 400, "test": None, "sha": hashlib.sha256(b"").hexdigest(), "type": None}),
            # Without the header the page may not read it: CORS holds for answers of the program.
            ("no-cors", (200, "OK", [], b"secret"), {"error": True}),
        ]
        for name, (status, reason, headers, body), _ in cases:
            program.answers[base + name] = ("fulfill", status, reason, headers, body)
        fetcher = """(async () => {
          const out = {};
          for (const name of %s) {
            try {
              const r = await fetch('%s' + name);
              const bytes = await r.arrayBuffer();
              const digest = await crypto.subtle.digest('SHA-256', bytes);
              out[name] = {status: r.status, test: r.headers.get('x-test'),
                           type: r.headers.get('content-type'),
                           sha: Array.from(new Uint8Array(digest),
                                           (b) => b.toString(16).padStart(2, '0')).join('')};
            } catch (e) { out[name] = {error: true}; }
          }
          chrome.webview.postMessage(out);
        })();""" % (json.dumps([c[0] for c in cases]), base)
        url = pages.add("/fetch", f"<script>{fetcher}</script>")
        view = program.new_view(filters=[base + "*"])
        mark = len(program.events)
        program.send({"op": "navigate", "view": view, "url": url})
        seen = json.loads(program.messages(view, 1, after=mark)[0]["json"])
        for name, _, want in cases:
            with self.subTest(name):
                self.assertEqual(seen[name], want)
        asked = {e["url"]: e for e in program.requests_seen if e["url"].startswith(base)}
        self.assertEqual(set(asked), {base + c[0] for c in cases})
        self.assertEqual({(e["type"], e["main_document"]) for e in asked.values()},
                         {("XHR", False)})  # Chromium names fetch() requests XHR here


class NavigationTest(unittest.TestCase):
    def test_navigations_end_with_the_right_status(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        closed_port = closed.getsockname()[1]
        closed.close()  # nobody listens there now
        kept = pages.add("/kept", "<p>kept</p>")
        cancelled = pages.add("/cancelled", "<p>never</p>")
        program.cancel_navigations.add(cancelled)
        program.cancel_navigations.add("file:///etc/hostname")
        # url, offline, success, status, whether it commits (content_loading)
        cases = [
            (kept, False, True, "UNKNOWN", True),
            (cancelled, False, False, "OPERATION_CANCELED", False),
            ("file:///etc/hostname", False, False, "OPERATION_CANCELED", False),
            (f"http://127.0.0.1:{closed_port}/", False, False, "CANNOT_CONNECT", False),
            (kept + "?offline", True, False, "DISCONNECTED", False),
        ]
        view = program.new_view()
        for url, offline, success, status, commits in cases:
            with self.subTest(url):
                program.send({"op": "offline", "view": view, "value": offline})
                mark = len(program.events)
                program.send({"op": "navigate", "view": view, "url": url})
                done = program.event(view, "navigation_completed", after=mark)
                self.assertEqual((done["success"], done["status"]), (success, status))
                asked = [e for e in program.requests_seen[-5:]
                         if e["url"] == url and e["main_document"]]
                self.assertTrue(asked, "the program was asked first")
                committed = [e for e in program.events[mark:]
                             if e.get("view") == view and e.get("ev") == "content_loading"]
                self.assertEqual(bool(committed), commits)
        program.send({"op": "offline", "view": view, "value": False})
        self.assertNotIn("/cancelled", pages.asked)


class NewWindowTest(unittest.TestCase):
    def test_popups_say_whether_the_player_asked(self):
        page = pages.add("/opener", "<a id=a href='/popup-link' target=_blank "
                         "style='display:block;width:100%;height:100%'>link</a>")
        pages.add("/popup-link", "<p>popup</p>")
        pages.add("/popup-script", "<p>popup</p>")
        view = program.new_view(width=300, height=200)
        mark = len(program.events)
        program.send({"op": "navigate", "view": view, "url": page})
        program.event(view, "navigation_completed", after=mark)
        # how the page opens it, the url, whether the engine counts it as the player's
        cases = [("click", page.replace("/opener", "/popup-link"), True),
                 ("script", page.replace("/opener", "/popup-script"), False)]
        for how, url, user in cases:
            with self.subTest(how):
                at = len(program.events)
                if how == "click":
                    for kind in ("mousePressed", "mouseReleased"):
                        program.send({"op": "mouse", "view": view, "type": kind, "x": 20,
                                      "y": 20, "button": "left", "clicks": 1})
                else:
                    program.send({"op": "execute", "view": view, "id": 1,
                                  "script": f"window.open('{url}'); 1"})
                opened = program.event(view, "new_window", after=at)
                self.assertEqual((opened["url"], opened["user"]), (url, user))
        # Held until the program's word, and handled: their documents were never asked for.
        time.sleep(0.5)
        self.assertFalse([p for p in pages.asked if p.startswith("/popup-")])


class InputTest(unittest.TestCase):
    def test_keys_reach_the_focused_field(self):
        url = pages.add("/keys", "<input id=f autofocus style='width:100%;height:100%'>"
                        "<script>f.addEventListener('keydown', (e) => "
                        "chrome.webview.postMessage({key: e.key, value: f.value}))</script>")
        view = program.new_view(width=200, height=100)
        mark = len(program.events)
        program.send({"op": "navigate", "view": view, "url": url})
        program.event(view, "navigation_completed", after=mark)
        for kind in ("mousePressed", "mouseReleased"):
            program.send({"op": "mouse", "view": view, "type": kind, "x": 50, "y": 50,
                          "button": "left", "clicks": 1})
        at = len(program.events)
        # As the view window sends them: a key down, its character, the key up; then Enter.
        for key, code, text in (("a", 0x41, "a"), ("b", 0x42, "b"), ("Enter", 0x0D, "\r")):
            program.send({"op": "key", "view": view, "type": "rawKeyDown", "key": key,
                          "keyCode": code})
            program.send({"op": "key", "view": view, "type": "char", "text": text})
            program.send({"op": "key", "view": view, "type": "keyUp", "key": key,
                          "keyCode": code})
        got = [json.loads(m["json"]) for m in program.messages(view, 3, after=at)]
        self.assertEqual(got, [{"key": "a", "value": ""}, {"key": "b", "value": "a"},
                               {"key": "Enter", "value": "ab"}])


class CrashAndPixelsTest(unittest.TestCase):
    def test_pixels_show_the_page_at_its_size(self):
        url = pages.add("/red", "<body style='margin:0;background:#ff0000'></body>")
        view = program.new_view(width=320, height=200)
        mark = len(program.events)
        program.send({"op": "navigate", "view": view, "url": url})
        program.event(view, "navigation_completed", after=mark)

        def red_frame(e):
            if e.get("view") != view or e.get("ev") != "pixels":
                return False
            width, height, step, rows = png_pixels(e["bytes"])
            r, g, b = rows[height // 2][width // 2 * step:width // 2 * step + 3]
            return (width, height) == (320, 200) and r > 240 and g < 16 and b < 16

        program.expect(red_frame, after=mark)

    def test_a_renderer_crash_is_reported(self):
        url = pages.add("/crash", "<p>crash</p>")
        view = program.new_view()
        mark = len(program.events)
        program.send({"op": "navigate", "view": view, "url": url})
        program.event(view, "navigation_completed", after=mark)
        began = time.monotonic()
        program.send({"op": "crash", "view": view})
        failed = program.event(view, "process_failed", after=mark)
        self.assertEqual(failed["kind"], "RENDER_PROCESS_EXITED")
        self.assertLess(time.monotonic() - began, 5)

    def test_execute_answers_the_value(self):
        view = program.new_view()
        program.send({"op": "execute", "view": view, "id": 7, "script": "({a: [1, 'x']})"})
        done = program.event(view, "executed", id=7)
        self.assertEqual(json.loads(done["json"]), {"a": [1, "x"]})


if __name__ == "__main__":
    unittest.main()
