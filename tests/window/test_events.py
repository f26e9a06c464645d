"""Events between the page and the host, from an admitted page (127.0.0.1:3001): listen, emit and
emit_to with targets, unlisten, a throwing handler, 10,000 events in a burst arriving in order,
listeners ending with their document, and closing the window with and without a handler that
prevents it (the last test ends the shell). Tests run in name order."""

import time

import harness
from harness import DriverPageTestCase


def arg_error(key, command, detail):
    return "invalid args `%s` for command `%s`: %s" % (key, command, detail)


# Page-side helpers, defined once per document: every delivery is recorded in window.got.
SETUP = """
  if (!window.got) {
    window.got = {};
    window.record = (name) => (e) => {
      (window.got[name] = window.got[name] || []).push({event: e.event, payload: e.payload});
    };
    window.settle = () => new Promise(resolve => setTimeout(resolve, 300));
  }
"""


class EventsTest(DriverPageTestCase):
    def run_js(self, js, timeout=30):
        return self.assert_ok(self.page.run(SETUP + js, timeout=timeout))

    def test_a_listen_emit_and_targets(self):
        got = self.run_js("""
          const t = window.__TAVRO__;
          const any = await t.listen("ping", record("any"));
          await t.listen("ping", record("main"), {target: {kind: "window", label: "main"}});
          await t.listen("ping", record("other"), {target: {kind: "window", label: "other"}});
          await t.invoke("event.emit", {event: "ping", payload: {n: 1}});
          await t.invoke("event.emit_to", {target: {kind: "window", label: "main"}, event: "ping",
                                           payload: 2});
          await t.invoke("event.emit_to", {target: {kind: "window", label: "other"}, event: "ping",
                                           payload: 3});
          await t.invoke("event.emit", {event: "pong", payload: 4});
          await settle();
          await any();  // unlisten
          await t.invoke("event.emit", {event: "ping", payload: 5});
          await settle();
          return window.got;""")
        self.assertEqual([d["payload"] for d in got["any"]], [{"n": 1}, 2])
        self.assertEqual([d["payload"] for d in got["main"]], [{"n": 1}, 2, 5])
        # Sent to another window: this document hears nothing of it.
        self.assertEqual([d["payload"] for d in got["other"]], [{"n": 1}, 5])
        self.assertEqual(got["any"][0]["event"], "ping")

    def test_b_errors(self):
        cases = [
            ("event.listen", {"event": "a b"}, arg_error(
                "event", "event.listen", "event names may only hold letters, digits and - / : _")),
            ("event.emit", {}, arg_error("event", "event.emit",
                                         "command event.emit missing required key event")),
            ("event.emit_to", {"event": "x", "target": {"kind": "app"}}, arg_error(
                "target", "event.emit_to",
                'unknown target kind "app", expected any, window or webview')),
            ("event.unlisten", {"event": "x", "id": 123456}, "no listener 123456 for event x"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                self.assert_rejected(self.page.invoke(command, args), text)
        report = self.page.run("""
          try { await window.__TAVRO__.listen("x", 5); return "listened"; }
          catch (e) { return String(e); }""")
        self.assert_ok(report, "listen needs a handler function")

    def test_c_a_throwing_handler_breaks_nothing_else(self):
        got = self.run_js("""
          const t = window.__TAVRO__;
          await t.listen("boom", () => { throw new Error("handler fault"); });
          await t.listen("boom", record("after"));
          await t.invoke("event.emit", {event: "boom", payload: 1});
          await t.invoke("event.emit", {event: "boom", payload: 2});
          await settle();
          return window.got;""")
        self.assertEqual([d["payload"] for d in got["after"]], [1, 2])

    def test_d_ten_thousand_in_a_burst_arrive_in_order(self):
        got = self.run_js("""
          const t = window.__TAVRO__;
          const seen = [];
          await t.listen("burst", (e) => seen.push(e.payload));
          const sent = [];
          for (let i = 0; i < 10000; i++) sent.push(t.invoke("event.emit", {event: "burst", payload: i}));
          await Promise.all(sent);
          const deadline = Date.now() + 30000;
          while (seen.length < 10000 && Date.now() < deadline) {
            await new Promise(resolve => setTimeout(resolve, 50));
          }
          let inOrder = seen.length === 10000;
          for (let i = 0; i < seen.length && inOrder; i++) inOrder = seen[i] === i;
          return {count: seen.length, inOrder};""", timeout=120)
        self.assertEqual(got, {"count": 10000, "inOrder": True})

    def test_e_listeners_end_with_the_document(self):
        old = self.run_js("""
          return await window.__TAVRO__.invoke("event.listen", {event: "kept"});""")
        hellos = len(self.page.hellos)
        self.page.run("setTimeout(() => location.reload(), 50); return 1;")
        self.page.wait_hello(count=hellos + 1, timeout=30)
        self.assert_rejected(self.page.invoke("event.unlisten", {"event": "kept", "id": old}),
                             "no listener %d for event kept" % old)
        got = self.run_js("""
          const t = window.__TAVRO__;
          await t.listen("kept", record("new"));
          await t.invoke("event.emit", {event: "kept", payload: "fresh"});
          await settle();
          return window.got;""")
        self.assertEqual([d["payload"] for d in got["new"]], ["fresh"])

    def test_y_close_requested_prevented(self):
        self.run_js("""
          window.closeAsked = 0;
          window.unlistenClose = await window.__TAVRO__.listen("close_requested", (e) => {
            window.closeAsked++;
            e.preventDefault();
          });
          return 1;""")
        self.shell.close_window()
        self.assertTrue(harness.deadline_poll(
            lambda: self.page.run("return window.closeAsked;").get("value") == 1, 10),
            "the page was asked")
        time.sleep(1.0)  # a moment for a wrong close to happen
        self.shell.alive()
        self.assert_ok(self.page.invoke("window.is_visible"), True)

    def test_z_close_requested_not_prevented_closes(self):
        self.run_js("""
          await window.unlistenClose();
          await window.__TAVRO__.listen("close_requested", (e) => {
            window.__TAVRO__.invoke("app.name");  // a listener may call a command
          });
          return 1;""")
        self.shell.close_window()
        code = self.shell.wait_exit(timeout=20)
        self.assertEqual(code, 0, harness.describe_status(code))
