#!/usr/bin/python3
"""The demo page's development server: http://127.0.0.1:3001/ (loopback only).

It serves the files of this folder and listens to the page: the page posts "ready" (with what it
saw) once its art has settled, and reports the outcome of steps a driver asks it to take through
GET /api/next. When nobody drives the page, /api/next answers 204 and the page stops asking.

Run it alone to look at the page in a browser:   demo/serve.py [--port 3001]
Other scripts import DemoServer (scripts/run's launcher, the window test).
"""

import argparse
import json
import queue
import sys
import threading
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parent
PAGES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/index.html": ("index.html", "text/html; charset=utf-8"),
    "/style.css": ("style.css", "text/css; charset=utf-8"),
    "/app.js": ("app.js", "text/javascript; charset=utf-8"),
}
MAX_BODY = 1 << 20
POLL_SECONDS = 20


class DemoServer:
    """The server on a thread. `driven`: the page is to follow the steps pushed with push()."""

    def __init__(self, port=3001, driven=False, verbose=False):
        self.driven = driven
        self.verbose = verbose
        self._steps = queue.Queue()
        self._ready = queue.Queue()
        self._reports = queue.Queue()
        self.user_agents = []
        self._httpd = ThreadingHTTPServer(("127.0.0.1", port), self._handler_class())
        self._httpd.daemon_threads = True
        self._thread = None

    @property
    def url(self):
        host, port = self._httpd.server_address[:2]
        return f"http://{host}:{port}/"

    def start(self):
        self._thread = threading.Thread(target=self._httpd.serve_forever, name="demo-server", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def push(self, step):
        """Queue a step for the page: {"action": "apply", "mode", "width", "height"}, {"action": "info"}
        (read the application and window facts again), {"action": "layout"} (where the page's
        parts are, and how far it scrolls) or {"action": "quit"}."""
        self._steps.put(step)

    def wait_ready(self, timeout):
        """The page's "ready" post (a dict), or None after `timeout` seconds."""
        try:
            return self._ready.get(timeout=timeout)
        except queue.Empty:
            return None

    def wait_report(self, timeout):
        try:
            return self._reports.get(timeout=timeout)
        except queue.Empty:
            return None

    def _handler_class(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            server_version = "TavroDemo/1"

            def log_message(self, fmt, *args):
                if server.verbose:
                    sys.stderr.write("demo server: " + (fmt % args) + "\n")

            def _send(self, status, body=b"", content_type=None):
                self.send_response(status)
                if content_type:
                    self.send_header("content-type", content_type)
                self.send_header("content-length", str(len(body)))
                # the page is edited in place while developing: never cache it
                self.send_header("cache-control", "no-store")
                self.end_headers()
                if body and self.command != "HEAD":
                    self.wfile.write(body)

            def do_GET(self):
                server.user_agents.append(self.headers.get("user-agent", ""))
                path = self.path.split("?", 1)[0].split("#", 1)[0]
                if path == "/api/next":
                    return self._next()
                page = PAGES.get(path)
                if page is None:
                    return self._send(HTTPStatus.NOT_FOUND, b"not found\n", "text/plain; charset=utf-8")
                self._send(HTTPStatus.OK, (ROOT / page[0]).read_bytes(), page[1])

            do_HEAD = do_GET

            def _next(self):
                if not server.driven:
                    return self._send(HTTPStatus.NO_CONTENT)
                try:
                    step = server._steps.get(timeout=POLL_SECONDS)
                except queue.Empty:
                    step = {"action": "wait"}
                self._send(HTTPStatus.OK, json.dumps(step).encode(), "application/json")

            def do_POST(self):
                path = self.path.split("?", 1)[0]
                target = {"/api/ready": server._ready, "/api/report": server._reports}.get(path)
                if target is None:
                    return self._send(HTTPStatus.NOT_FOUND)
                try:
                    length = int(self.headers.get("content-length", "0"))
                except ValueError:
                    length = -1
                if not 0 <= length <= MAX_BODY:
                    return self._send(HTTPStatus.BAD_REQUEST)
                try:
                    message = json.loads(self.rfile.read(length) or b"null")
                except ValueError:
                    return self._send(HTTPStatus.BAD_REQUEST)
                target.put(message)
                self._send(HTTPStatus.NO_CONTENT)

        return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=3001)
    parser.add_argument("--quiet", action="store_true", help="do not log requests")
    args = parser.parse_args()
    server = DemoServer(args.port, verbose=not args.quiet)
    print(f"demo page on {server.url} (Ctrl-C stops)", file=sys.stderr)
    try:
        server._httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server._httpd.server_close()


if __name__ == "__main__":
    main()
