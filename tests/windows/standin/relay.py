#!/usr/bin/env python3
"""The stand-in engine's live mode, Linux side: headless Chromium driven over the DevTools
protocol, on behalf of the stand-in DLL in a Windows program under Wine.

The DLL connects to 127.0.0.1:PORT over TCP (winsock under Wine reaches the Linux loopback) and
the two speak frames: a little-endian u32 length, then that many bytes of UTF-8 JSON; a JSON
object with "raw": N is followed by N bytes of its own (pixels, a response body). One client at a
time; the relay ends when it goes, or with the browser.

  relay.py [--port N] [--port-file PATH] [--chromium PATH]

Ops from the DLL ("op"), each naming its web view ("view", a number the DLL chooses):
  create_view {width, height}            a page of its own; answered with view_ready
  close_view                             the page goes
  add_script {script}                    before every later document's own scripts, every frame
  filters {patterns}                     the requests the DLL decides (WebView2's globs)
  navigate {url} / reload / stop / back / forward
  post {frame (null: the top document), json}   a host message, to that frame's document
  execute {script, id}                   answered with executed {id, json}
  request {request, action: continue | fail | fulfill, status, reason, headers, raw}
  new_window {request, handled}          the DLL's answer to new_window
  bounds {width, height}                 the page's size
  offline {value}                        the network as the browser sees it
  crash                                  the page's renderer ends
  pixels_done                            the last pixel frame is drawn: the next may come
  mouse {type, x, y, button, clicks} / key {type, key, code, text, keyCode}   input, as Input.*

Events to the DLL ("ev"): ready {version}; view_ready; request {request, url, method, type,
main_document, frame}; navigation_started {url}; content_loading {url}; navigation_completed
{success, status}; message {frame, main, source, json}; frame_created {frame, name};
new_window {request, url, user}; process_failed {kind}; pixels {raw} (a PNG of the page at
its size; the next comes only after pixels_done, the newest then, so a slow program drops
frames); executed {id, json}.

Rule kept throughout: nothing here waits for a protocol answer; answers go to callbacks, and an
answer that depends on the DLL (a paused request, a held popup) is only ever asked of the DLL,
never awaited, so neither side can hold the other.
"""

import argparse
import base64
import json
import os
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-popup-blocking", "--disable-default-apps", "--disable-extensions",
    "--mute-audio", "--hide-scrollbars", "--remote-debugging-pipe",
]

BINDING = "__tavroStandinPost"
DELIVER = "__tavroStandinDeliver"

# chrome.webview as WebView2 gives it to every frame, over a binding: postMessage sends the
# message's JSON; a host message arrives through DELIVER as a "message" event with `data`.
# Runs before every other document script (registered first).
SHIM = r"""(() => {
  const post = globalThis.%(binding)s;
  if (typeof post !== "function") return;
  delete globalThis.%(binding)s;
  const stringify = JSON.stringify, parse = JSON.parse;
  const listeners = [];
  const send = (message, files) => {
    const text = stringify(message);
    post(stringify({json: text === undefined ? "null" : text, files}));
  };
  const webview = {
    postMessage(message) { send(message, []); },
    postMessageWithAdditionalObjects(message, objects) {
      send(message, Array.from(objects || [], () => null));
    },
    addEventListener(type, listener) { if (type === "message") listeners.push(listener); },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener);
      if (type === "message" && at >= 0) listeners.splice(at, 1);
    },
  };
  const chrome = globalThis.chrome || {};
  Object.defineProperty(chrome, "webview", {value: webview});
  if (!globalThis.chrome) Object.defineProperty(globalThis, "chrome", {value: chrome});
  Object.defineProperty(globalThis, "%(deliver)s", {value: (text) => {
    const data = parse(text);
    for (const listener of listeners.slice()) {
      try { listener.call(webview, {type: "message", data, source: webview}); }
      catch (e) { setTimeout(() => { throw e; }); }
    }
  }});
})();""" % {"binding": BINDING, "deliver": DELIVER}

# Chromium's net errors as WebView2's web error statuses (the relay's reading of their names).
NET_ERRORS = {
    "net::ERR_NAME_NOT_RESOLVED": "HOST_NAME_NOT_RESOLVED",
    "net::ERR_NAME_RESOLUTION_FAILED": "HOST_NAME_NOT_RESOLVED",
    "net::ERR_CONNECTION_REFUSED": "CANNOT_CONNECT",
    "net::ERR_CONNECTION_FAILED": "CANNOT_CONNECT",
    "net::ERR_ADDRESS_UNREACHABLE": "SERVER_UNREACHABLE",
    "net::ERR_TIMED_OUT": "TIMEOUT",
    "net::ERR_CONNECTION_TIMED_OUT": "TIMEOUT",
    "net::ERR_INTERNET_DISCONNECTED": "DISCONNECTED",
    "net::ERR_NETWORK_CHANGED": "DISCONNECTED",
    "net::ERR_CONNECTION_ABORTED": "CONNECTION_ABORTED",
    "net::ERR_CONNECTION_RESET": "CONNECTION_RESET",
    "net::ERR_CONNECTION_CLOSED": "CONNECTION_RESET",
    "net::ERR_EMPTY_RESPONSE": "CONNECTION_RESET",
    "net::ERR_ABORTED": "OPERATION_CANCELED",
    "net::ERR_BLOCKED_BY_CLIENT": "OPERATION_CANCELED",
    "net::ERR_CERT_COMMON_NAME_INVALID": "CERTIFICATE_COMMON_NAME_IS_INCORRECT",
    "net::ERR_CERT_DATE_INVALID": "CERTIFICATE_EXPIRED",
    "net::ERR_CERT_REVOKED": "CERTIFICATE_REVOKED",
    "net::ERR_CERT_AUTHORITY_INVALID": "CERTIFICATE_IS_INVALID",
    "net::ERR_TOO_MANY_REDIRECTS": "REDIRECT_FAILED",
    "net::ERR_INVALID_RESPONSE": "ERROR_HTTP_INVALID_SERVER_RESPONSE",
    "net::ERR_INVALID_HTTP_RESPONSE": "ERROR_HTTP_INVALID_SERVER_RESPONSE",
}


def web_error_status(error_text):
    if error_text in NET_ERRORS:
        return NET_ERRORS[error_text]
    return "CERTIFICATE_IS_INVALID" if error_text.startswith("net::ERR_CERT_") else "UNEXPECTED_ERROR"


def say(text):
    print(f"relay: {text}", file=sys.stderr, flush=True)


class Browser:
    """Chromium over --remote-debugging-pipe: commands out on fd 3, answers and events in on fd 4."""

    def __init__(self, executable, extra_args=()):
        self.profile = tempfile.mkdtemp(prefix="tavro-relay-")
        to_child, self._out = os.pipe()
        self._in, from_child = os.pipe()

        def wire():
            os.dup2(to_child, 3)
            os.dup2(from_child, 4)

        self.process = subprocess.Popen(
            [executable, *CHROMIUM_FLAGS, f"--user-data-dir={self.profile}", *extra_args,
             "about:blank"],
            preexec_fn=wire, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(to_child)
        os.close(from_child)
        os.set_blocking(self._out, True)
        self._buffer = b""
        self._next = 0
        self._callbacks = {}

    @property
    def fd(self):
        return self._in

    def send(self, method, params=None, session=None, then=None):
        self._next += 1
        message = {"id": self._next, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        if then:
            self._callbacks[self._next] = then
        os.write(self._out, json.dumps(message).encode() + b"\0")

    def read(self):
        """The messages that arrived; None once the browser has gone."""
        chunk = os.read(self._in, 1 << 20)
        if not chunk:
            return None
        self._buffer += chunk
        messages = []
        while b"\0" in self._buffer:
            text, self._buffer = self._buffer.split(b"\0", 1)
            message = json.loads(text)
            if "id" in message:
                then = self._callbacks.pop(message["id"], None)
                if then:
                    then(message.get("result"), message.get("error"))
            else:
                messages.append(message)
        return messages

    def close(self):
        try:
            os.close(self._out)
        except OSError:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.close(self._in)
        shutil.rmtree(self.profile, ignore_errors=True)


class Client:
    """The DLL's end: framed JSON (and raw bytes) over a socket."""

    def __init__(self, sock):
        self.sock = sock
        self._buffer = b""

    def send(self, message, raw=b""):
        if raw:
            message = dict(message, raw=len(raw))
        body = json.dumps(message).encode()
        self.sock.sendall(struct.pack("<I", len(body)) + body + raw)

    def read(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            return None
        self._buffer += chunk
        out = []
        while len(self._buffer) >= 4:
            (size,) = struct.unpack_from("<I", self._buffer)
            if len(self._buffer) < 4 + size:
                break
            message = json.loads(self._buffer[4:4 + size])
            raw_size = message.get("raw", 0)
            if len(self._buffer) < 4 + size + raw_size:
                break
            raw = self._buffer[4 + size:4 + size + raw_size]
            self._buffer = self._buffer[4 + size + raw_size:]
            out.append((message, raw))
        return out


class Session:
    """One attached target of a view: its page, or a frame in a process of its own."""

    def __init__(self, view, session_id, target_id, main):
        self.view = view
        self.id = session_id
        self.target = target_id
        self.main = main
        self.contexts = {}  # frame id -> its document's default execution context
        self.context_frames = {}  # execution context -> frame id
        self.frame_urls = {}


class View:
    def __init__(self, number, width, height):
        self.number = number
        self.width = width
        self.height = height
        self.target = None
        self.session = None  # the page's Session
        self.scripts = [SHIM]
        self.filters = []
        self.navigation = None  # the top document's request under way
        self.failed_navigation = False
        self.pixels_busy = False
        self.pending_pixels = None
        self.early = []  # ops that came before the page was set up, in order


class Relay:
    def __init__(self, browser, client):
        self.browser = browser
        self.client = client
        self.views = {}
        self.sessions = {}
        self.requests = {}  # "session|request" -> Session
        self.popups = {}  # "session" -> popup Session id waiting for the DLL's word
        self.window_opens = []  # Page.windowOpen facts not yet matched to their popup
        self.unclaimed = {}  # target -> session of pages attached before their view knew them
        self.held = []  # popups attached, paused, not yet matched to their Page.windowOpen
        self.version = ""
        self.alive = True

    # ---- start ---------------------------------------------------------------------------------

    def start(self):
        def version(result, _error):
            self.version = (result or {}).get("product", "")
            self.client.send({"ev": "ready", "version": self.version})

        # Every page is attached paused (popups included), so that its setup comes first.
        self.browser.send("Target.setAutoAttach", {
            "autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True,
            "filter": [{"type": "page"}]})
        self.browser.send("Target.setDiscoverTargets", {"discover": True,
                                                        "filter": [{"type": "page"}]})
        self.browser.send("Browser.setDownloadBehavior", {"behavior": "deny",
                                                          "eventsEnabled": True})
        self.browser.send("Browser.getVersion", then=version)

    # ---- the DLL's ops -------------------------------------------------------------------------

    def on_client(self, message, raw):
        op = message.get("op")
        view = self.views.get(message.get("view"))
        handler = getattr(self, f"op_{op}", None)
        if handler is None:
            say(f"unknown op {op}")
            return
        if op != "create_view" and view is None and op not in ("request", "new_window"):
            return  # a view that has gone: nothing to do
        if view is not None and view.session is None and op not in ("create_view", "close_view"):
            view.early.append((handler, message, raw))  # before its page is there (a mouse move)
            return
        handler(view, message, raw)

    def op_create_view(self, _view, message, _raw):
        view = View(message["view"], message.get("width", 800), message.get("height", 600))
        self.views[view.number] = view

        def created(result, error):
            if error:
                say(f"cannot make a page: {error}")
                return
            view.target = result["targetId"]
            # Its page may have been attached (paused) before this answer came.
            if view.target in self.unclaimed:
                self.claim(view, self.unclaimed.pop(view.target))

        self.browser.send("Target.createTarget", {"url": "about:blank"}, then=created)

    def op_close_view(self, view, _message, _raw):
        self.views.pop(view.number, None)
        if view.target:
            self.browser.send("Target.closeTarget", {"targetId": view.target})

    def op_add_script(self, view, message, _raw):
        view.scripts.append(message["script"])
        for session in self.sessions_of(view):
            self.browser.send("Page.addScriptToEvaluateOnNewDocument",
                              {"source": message["script"]}, session.id)

    def op_filters(self, view, message, _raw):
        view.filters = list(message["patterns"])
        for session in self.sessions_of(view):
            self.enable_fetch(session)

    def op_navigate(self, view, message, _raw):
        self.browser.send("Page.navigate", {"url": message["url"]}, view.session.id)

    def op_reload(self, view, _message, _raw):
        self.browser.send("Page.reload", {}, view.session.id)

    def op_stop(self, view, _message, _raw):
        self.browser.send("Page.stopLoading", {}, view.session.id)

    def op_back(self, view, _message, _raw):
        self.evaluate(view.session, None, "history.back()")

    def op_forward(self, view, _message, _raw):
        self.evaluate(view.session, None, "history.forward()")

    def op_post(self, view, message, _raw):
        frame = message.get("frame")
        session = self.session_of_frame(view, frame)
        if session is None:
            return  # that document has gone: the message goes nowhere, as the engine's
        self.evaluate(session, frame or view.target,
                      f"globalThis.{DELIVER} && globalThis.{DELIVER}({json.dumps(message['json'])})")

    def op_execute(self, view, message, _raw):
        ident = message["id"]

        def done(result, error):
            value = None
            if result and "result" in result and "exceptionDetails" not in result:
                value = result["result"].get("value")
            self.client.send({"ev": "executed", "view": view.number, "id": ident,
                              "json": json.dumps(value), "ok": error is None})

        self.evaluate(view.session, view.target, message["script"], then=done)

    def op_request(self, _view, message, raw):
        session = self.requests.pop(message["request"], None)
        if session is None:
            return
        request_id = message["request"].split("|", 1)[1]
        action = message["action"]
        if action == "continue":
            self.browser.send("Fetch.continueRequest", {"requestId": request_id}, session.id)
        elif action == "fail":
            self.browser.send("Fetch.failRequest",
                              {"requestId": request_id, "errorReason": "Aborted"}, session.id)
        else:
            params = {"requestId": request_id, "responseCode": message["status"],
                      "responseHeaders": [{"name": k, "value": v}
                                          for k, v in message.get("headers", [])],
                      "body": base64.b64encode(raw).decode()}
            if message.get("reason"):
                params["responsePhrase"] = message["reason"]
            self.browser.send("Fetch.fulfillRequest", params, session.id)

    def op_new_window(self, _view, message, _raw):
        popup = self.popups.pop(message["request"], None)
        if popup is None:
            return
        if message["handled"]:
            self.browser.send("Target.closeTarget", {"targetId": popup["target"]})
        else:
            # Nobody took it: the engine's own popup, shown nowhere here.
            self.browser.send("Runtime.runIfWaitingForDebugger", {}, popup["session"])

    def op_bounds(self, view, message, _raw):
        view.width, view.height = max(1, message["width"]), max(1, message["height"])
        if view.session:
            self.size_page(view)

    def op_offline(self, view, message, _raw):
        for session in self.sessions_of(view):
            self.browser.send("Network.emulateNetworkConditions", {
                "offline": bool(message["value"]), "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1}, session.id)

    def op_crash(self, view, _message, _raw):
        self.browser.send("Page.crash", {}, view.session.id)

    def op_pixels_done(self, view, _message, _raw):
        view.pixels_busy = False
        if view.pending_pixels is not None:
            frame, view.pending_pixels = view.pending_pixels, None
            self.send_pixels(view, frame)

    def op_mouse(self, view, message, _raw):
        params = {"type": message["type"], "x": message["x"], "y": message["y"],
                  "button": message.get("button", "none"),
                  "clickCount": message.get("clicks", 0)}
        if message["type"] == "mouseWheel":
            params.update(deltaX=message.get("dx", 0), deltaY=message.get("dy", 0))
        self.browser.send("Input.dispatchMouseEvent", params, view.session.id)

    def op_key(self, view, message, _raw):
        params = {k: message[k] for k in ("type", "key", "code", "text") if k in message}
        if "keyCode" in message:
            params["windowsVirtualKeyCode"] = message["keyCode"]
        self.browser.send("Input.dispatchKeyEvent", params, view.session.id)

    # ---- helpers -------------------------------------------------------------------------------

    def sessions_of(self, view):
        return [s for s in self.sessions.values() if s.view is view]

    def session_of_frame(self, view, frame):
        frame = frame or view.target
        for session in self.sessions_of(view):
            if frame in session.contexts:
                return session
        return None

    def evaluate(self, session, frame, expression, then=None):
        params = {"expression": expression, "returnByValue": True}
        context = session.contexts.get(frame) if frame else None
        if frame and context is None:
            if then:
                then(None, {"message": "no document"})
            return
        if context is not None:
            params["contextId"] = context
        self.browser.send("Runtime.evaluate", params, session.id, then=then)

    def enable_fetch(self, session):
        patterns = [{"urlPattern": "*", "resourceType": "Document", "requestStage": "Request"}]
        patterns += [{"urlPattern": p, "requestStage": "Request"} for p in session.view.filters]
        self.browser.send("Fetch.enable", {"patterns": patterns}, session.id)

    def size_page(self, view):
        self.browser.send("Emulation.setDeviceMetricsOverride", {
            "width": view.width, "height": view.height, "deviceScaleFactor": 1,
            "mobile": False}, view.session.id)
        self.browser.send("Page.startScreencast", {
            "format": "png", "maxWidth": view.width,
            "maxHeight": view.height}, view.session.id)

    def send_pixels(self, view, frame):
        view.pixels_busy = True
        self.client.send({"ev": "pixels", "view": view.number}, frame)

    # ---- the browser's events ------------------------------------------------------------------

    def on_browser(self, message):
        method = message["method"]
        params = message.get("params", {})
        session = self.sessions.get(message.get("sessionId"))
        handler = getattr(self, "on_" + method.replace(".", "_"), None)
        if handler:
            handler(session, params)

    def on_Target_attachedToTarget(self, parent, params):
        info = params["targetInfo"]
        session_id = params["sessionId"]
        if info["type"] == "iframe" and parent is not None:
            self.setup(Session(parent.view, session_id, info["targetId"], main=False))
            return
        view = next((v for v in self.views.values() if v.target == info["targetId"]), None)
        if view is not None:
            self.claim(view, session_id)
            return
        opener = next((v for v in self.views.values()
                       if info.get("openerId") and v.target == info["openerId"]), None)
        if opener is not None:
            self.hold_popup(opener, session_id, info)
            return
        # A page whose createTarget has not answered yet, or the browser's first page: kept
        # paused until a view claims it.
        self.unclaimed[info["targetId"]] = session_id

    def claim(self, view, session_id):
        session = Session(view, session_id, view.target, main=True)
        view.session = session
        self.setup(session)

    def setup(self, session):
        self.sessions[session.id] = session
        view = session.view
        send = lambda method, params=None: self.browser.send(method, params or {}, session.id)  # noqa: E731
        send("Runtime.addBinding", {"name": BINDING})
        send("Page.enable")
        send("Runtime.enable")
        send("Network.enable")
        send("Inspector.enable")
        if session.main:
            send("Page.setLifecycleEventsEnabled", {"enabled": True})
        for script in view.scripts:
            send("Page.addScriptToEvaluateOnNewDocument", {"source": script})
        self.enable_fetch(session)
        # Frames in processes of their own get the scripts and the binding on their own session.
        send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                      "flatten": True, "filter": [{"type": "iframe"}]})
        if session.main:
            self.size_page(view)

        def running(_result, _error):
            if session.main:
                early, view.early = view.early, []
                for handler, message, raw in early:
                    handler(view, message, raw)
                self.client.send({"ev": "view_ready", "view": view.number})

        self.browser.send("Runtime.runIfWaitingForDebugger", {}, session.id, then=running)

    def hold_popup(self, opener, session_id, info):
        # Held before its first request; its address and gesture come with the opener's
        # Page.windowOpen, which may arrive before or after: they are paired in order.
        self.held.append({"session": session_id, "target": info["targetId"], "view": opener})
        self.pair_popups()

    def on_Page_windowOpen(self, session, params):
        if session is not None and session.main:
            self.window_opens.append(params)
            self.pair_popups()

    def pair_popups(self):
        while self.held and self.window_opens:
            popup, opened = self.held.pop(0), self.window_opens.pop(0)
            key = popup["session"]
            self.popups[key] = popup
            self.client.send({"ev": "new_window", "view": popup["view"].number, "request": key,
                              "url": opened["url"], "user": bool(opened.get("userGesture"))})

    def on_Target_detachedFromTarget(self, _parent, params):
        session = self.sessions.pop(params["sessionId"], None)
        if session is not None:
            for key in [k for k, s in self.requests.items() if s is session]:
                del self.requests[key]

    def on_Runtime_executionContextCreated(self, session, params):
        context = params["context"]
        aux = context.get("auxData", {})
        if session is None or not aux.get("isDefault"):
            return
        session.contexts[aux["frameId"]] = context["id"]
        session.context_frames[context["id"]] = aux["frameId"]

    def on_Runtime_executionContextDestroyed(self, session, params):
        if session is None:
            return
        frame = session.context_frames.pop(params.get("executionContextId"), None)
        if frame is not None and session.contexts.get(frame) == params["executionContextId"]:
            del session.contexts[frame]

    def on_Runtime_executionContextsCleared(self, session, _params):
        if session is not None:
            session.contexts.clear()
            session.context_frames.clear()

    def on_Page_frameNavigated(self, session, params):
        if session is None:
            return
        frame = params["frame"]
        session.frame_urls[frame["id"]] = frame["url"]
        view = session.view
        if session.main and frame["id"] == view.target and params.get("type") != "BackForwardCacheRestore":
            if frame.get("unreachableUrl") or frame["url"].startswith("chrome-error:"):
                return  # the engine's error page: no document of the page's
            self.client.send({"ev": "content_loading", "view": view.number, "url": frame["url"]})

    def on_Page_frameAttached(self, session, params):
        if session is None or not session.main:
            return
        view = session.view
        if params.get("parentFrameId") == view.target:
            self.client.send({"ev": "frame_created", "view": view.number,
                              "frame": params["frameId"], "name": ""})

    def on_Runtime_bindingCalled(self, session, params):
        if session is None or params.get("name") != BINDING:
            return
        frame = session.context_frames.get(params["executionContextId"])
        if frame is None:
            return
        try:
            payload = json.loads(params["payload"])
        except ValueError:
            return
        view = session.view
        self.client.send({"ev": "message", "view": view.number, "frame": frame,
                          "main": frame == view.target, "source": session.frame_urls.get(frame, ""),
                          "json": payload.get("json", "null"), "files": payload.get("files", [])})

    def on_Fetch_requestPaused(self, session, params):
        if session is None:
            return
        key = f"{session.id}|{params['requestId']}"
        self.requests[key] = session
        view = session.view
        request = params["request"]
        main_document = (session.main and params.get("resourceType") == "Document"
                         and params.get("frameId") == view.target)
        self.client.send({"ev": "request", "view": view.number, "request": key,
                          "url": request["url"] + request.get("urlFragment", ""),
                          "method": request["method"], "type": params.get("resourceType", "Other"),
                          "main_document": main_document, "frame": params.get("frameId")})

    def on_Network_requestWillBeSent(self, session, params):
        if session is None or not session.main:
            return
        view = session.view
        if params.get("type") == "Document" and params.get("frameId") == view.target:
            if params.get("redirectResponse") and view.navigation == params["requestId"]:
                return
            view.navigation = params["requestId"]
            view.failed_navigation = False
            self.client.send({"ev": "navigation_started", "view": view.number,
                              "url": params["request"]["url"]})

    def on_Network_loadingFailed(self, session, params):
        if session is None or not session.main:
            return
        view = session.view
        if params["requestId"] != view.navigation:
            return
        view.navigation = None
        view.failed_navigation = True
        self.client.send({"ev": "navigation_completed", "view": view.number, "success": False,
                          "status": web_error_status(params.get("errorText", ""))})

    def on_Page_lifecycleEvent(self, session, params):
        if session is None or not session.main or params.get("name") != "load":
            return
        view = session.view
        if params.get("frameId") != view.target or view.navigation is None:
            return
        view.navigation = None
        self.client.send({"ev": "navigation_completed", "view": view.number, "success": True,
                          "status": "UNKNOWN"})

    def on_Inspector_targetCrashed(self, session, _params):
        if session is None:
            return
        kind = "RENDER_PROCESS_EXITED" if session.main else "FRAME_RENDER_PROCESS_EXITED"
        self.client.send({"ev": "process_failed", "view": session.view.number, "kind": kind})

    def on_Page_screencastFrame(self, session, params):
        if session is None or not session.main:
            return
        self.browser.send("Page.screencastFrameAck", {"sessionId": params["sessionId"]},
                          session.id)
        view = session.view
        frame = base64.b64decode(params["data"])
        if view.pixels_busy:
            view.pending_pixels = frame  # the program is behind: only the newest frame waits
        else:
            self.send_pixels(view, frame)

    def browser_gone(self):
        for view in list(self.views.values()):
            self.client.send({"ev": "process_failed", "view": view.number,
                              "kind": "BROWSER_PROCESS_EXITED"})
        self.alive = False


def serve(listener, executable, extra_args=()):
    """Takes one client, relays until it or the browser goes."""
    sock, _ = listener.accept()
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    client = Client(sock)
    browser = Browser(executable, extra_args)
    relay = Relay(browser, client)
    relay.start()
    selector = selectors.DefaultSelector()
    selector.register(browser.fd, selectors.EVENT_READ, "browser")
    selector.register(sock, selectors.EVENT_READ, "client")
    try:
        while True:
            for key, _ in selector.select():
                if key.data == "browser":
                    messages = browser.read()
                    if messages is None:
                        relay.browser_gone()
                        selector.unregister(browser.fd)
                        continue
                    for message in messages:
                        relay.on_browser(message)
                else:
                    messages = client.read()
                    if messages is None:
                        return
                    for message, raw in messages:
                        if relay.alive:
                            relay.on_client(message, raw)
    except (BrokenPipeError, ConnectionResetError):
        return
    finally:
        browser.close()
        sock.close()


class RelayProcess:
    """The relay as a process of its own, for a test or a launcher: `port` once it listens. It
    ends with its client; stop() ends it (and its browser) sooner."""

    def __init__(self, wait=120):
        self._dir = tempfile.mkdtemp(prefix="tavro-relay-port-")
        port_file = os.path.join(self._dir, "port")
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--port-file", port_file,
             "--wait", str(wait)], stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("the live engine's relay did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--wait", type=float, default=120,
                        help="seconds to wait for the client before giving up")
    args = parser.parse_args()
    # Stopped: the browser goes too (serve's clean-up).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    listener = socket.socket()
    listener.bind(("127.0.0.1", args.port))
    listener.listen(1)
    listener.settimeout(args.wait)
    port = listener.getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as out:
            out.write(str(port))
        os.replace(args.port_file + ".tmp", args.port_file)
    else:
        print(port, flush=True)
    try:
        serve(listener, args.chromium)
    except socket.timeout:
        say(f"no client within {args.wait} s")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
