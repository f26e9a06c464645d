"""The loopback HTTP server with the page driver, and the pages it serves."""

import http.server
import json
import os
import sys
import threading
import urllib.parse

from .processes import HERE
from .waits import deadline_poll, when_free


PAGES = os.path.join(HERE, "pages")


class _QuietServer(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A page that goes away mid-answer (the shell quit or was stopped) is expected.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class PageServer:
    """Serves fixed pages on 127.0.0.1:port ({path: (content type, body[, [(header, value)]])})
    and runs the driver protocol:
      GET  /next    long poll: the next step {"id": n, "js": "..."} or {"id": null} after a while
      POST /result  a page's report, JSON with an "id" (a step's number, "hello", "frame", ...)
    Every request is logged with its headers (the user agent the engine sends, cookies)."""

    LONG_POLL = 10.0

    def __init__(self, port, routes=None):
        self.port = port
        self.origin = "http://127.0.0.1:%d" % port
        self.routes = dict(routes or {})
        self.requests = []
        self.results = {}
        self.hellos = []
        self.steps = []
        self.stopping = False
        self.next_id = 1
        self.alive = None  # set to a shell's alive(): waits end early when it has died
        self.cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _log(self):
                with server.cond:
                    server.requests.append({"method": self.command, "path": self.path,
                                            "headers": dict(self.headers.items())})

            def _send(self, status, body, content_type="text/plain", extra=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def do_GET(self):
                self._log()
                path = urllib.parse.urlsplit(self.path).path
                if path == "/next":
                    query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                    step = server._take_step(query.get("page", [""])[0])
                    self._send(200, json.dumps(step).encode(), "application/json")
                elif path in server.routes:
                    content_type, body, *headers = server.routes[path]
                    self._send(200, body, content_type, headers[0] if headers else ())
                else:
                    self._send(404, b"not here")

            def do_POST(self):
                self._log()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                if urllib.parse.urlsplit(self.path).path == "/result":
                    server._store(body)
                    self._send(204, b"")
                else:
                    self._send(404, b"not here")

        try:
            # The port is shared with other test runs on this machine; wait for it briefly.
            self.httpd = when_free(lambda: _QuietServer(("127.0.0.1", port), Handler), 15)
        except OSError:
            raise RuntimeError("127.0.0.1:%d stays busy" % port) from None
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        with self.cond:
            self.stopping = True  # releases waiting long polls
            self.cond.notify_all()
        self.httpd.shutdown()
        self.httpd.server_close()

    # -- page side
    def _take_step(self, page):
        # Steps are addressed to one page load, so a long poll left over from a page that has
        # gone (a stopped shell) can never swallow a step meant for its successor.
        def addressed():
            if self.stopping:
                return {"id": None}
            for i, step in enumerate(self.steps):
                if step["page"] == page:
                    return self.steps.pop(i)
            return None

        with self.cond:
            return (deadline_poll(addressed, self.LONG_POLL, interval=self.LONG_POLL,
                                  pause=self.cond.wait) or {"id": None})

    def _store(self, body):
        try:
            report = json.loads(body.decode("utf-8"))
        except ValueError:
            report = {"id": "unparsable", "raw": body.decode("utf-8", "replace")}
        with self.cond:
            if report.get("id") == "hello":
                self.hellos.append(report)
            else:
                self.results[report.get("id")] = report
            self.cond.notify_all()

    # -- test side
    def wait(self, predicate, timeout, alive=None):
        with self.cond:
            return deadline_poll(predicate, timeout, interval=0.2, alive=alive or self.alive,
                                 pause=self.cond.wait)

    def wait_hello(self, count=1, timeout=30, alive=None):
        got = self.wait(lambda: len(self.hellos) >= count, timeout, alive)
        if not got:
            raise AssertionError("no page on %s reported in within %ss" % (self.origin, timeout))
        return self.hellos[count - 1]

    def wait_result(self, key, timeout=20, alive=None):
        got = self.wait(lambda: key in self.results, timeout, alive)
        if not got:
            raise AssertionError("no result %r from a page on %s within %ss"
                                 % (key, self.origin, timeout))
        return self.results[key]

    def run(self, js, timeout=20, alive=None, wait=True):
        """Runs `js` as the body of an async function in the driver page; returns its report:
        {"ok": true, "value": ...} or {"ok": false, "error": ..., "errorType": ...}.
        With wait=False only hands the step out and returns its number."""
        with self.cond:
            if not self.hellos:
                raise AssertionError("no driver page has reported in on %s" % self.origin)
            step_id = self.next_id
            self.next_id += 1
            self.steps.append({"id": step_id, "js": js, "page": self.hellos[-1].get("page")})
            self.cond.notify_all()
        if not wait:
            return step_id
        return self.wait_result(step_id, timeout, alive)

    def invoke(self, command, args=None, timeout=20, alive=None, raw_args=None):
        """Calls window.__TAVRO__.invoke in the driver page. raw_args is JS source for the
        argument expression, for values JSON cannot carry (a Uint8Array)."""
        expr = raw_args if raw_args is not None else (
            "undefined" if args is None else json.dumps(args))
        return self.run("return await window.__TAVRO__.invoke(%s, %s);"
                        % (json.dumps(command), expr), timeout, alive)

    def requests_for(self, path):
        with self.cond:
            return [r for r in self.requests if urllib.parse.urlsplit(r["path"]).path == path]


def read_page(name):
    with open(os.path.join(PAGES, name), "rb") as f:
        return f.read()


def driver_routes():
    return {"/": ("text/html; charset=utf-8", read_page("driver.html"))}


def png_bytes(width, height, rgb=(200, 40, 40)):
    """A valid RGB PNG of one colour, so that an <img> can decode it."""
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
