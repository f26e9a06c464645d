"""Files dragged from another program on the desktop (drag_source.py, X drag and drop between
processes, driven with the pointer through XTest) over the shell's window, from an admitted page
(127.0.0.1:3001): the page hears drag_enter, drag_over and drag_drop with the files' exact paths
and the position in the web view, or drag_leave when the drag leaves without a drop; the page's
HTML5 dragover and drop never see a file drag and the page does not navigate. Text and links dragged
in still reach the page's HTML5 handlers, and the page hears none of the host's drag events; a
dropped link never navigates the window, drop zone or not."""

import os
import time

import harness
from harness import DriverPageTestCase

# Every delivery of the host's drag events and every HTML5 drag event on the document, in order;
# `accept` makes the page take HTML5 drops (preventDefault), as a page with a drop zone does.
SETUP = """
  if (!window.drops) {
    window.drops = {host: [], html: [], accept: false};
    for (const name of ["drag_enter", "drag_over", "drag_leave", "drag_drop"]) {
      await window.__TAVRO__.listen(name, (e) => window.drops.host.push([e.event, e.payload]));
    }
    for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
      document.addEventListener(type, (e) => {
        const seen = [type];
        if (type === "drop") {
          seen.push(e.dataTransfer.getData("text/plain"), e.dataTransfer.getData("text/uri-list"),
                    e.dataTransfer.files.length);
        }
        window.drops.html.push(seen);
        if (window.drops.accept) e.preventDefault();
      });
    }
  }
"""


def engine_events(got):
    """The page's HTML5 drag events other than the crossings (a file drag still gives the page
    one dragenter and its dragleave: see drop_events.cpp)."""
    return [e for e in got["html"] if e[0] not in ("dragenter", "dragleave")]


class FileDropTest(DriverPageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            # Names that need escaping in a URI: a space, a '#', a non-ASCII letter.
            cls.folder = os.path.join(cls.class_dir, "dropped files")
            os.makedirs(cls.folder)
            cls.paths = [os.path.join(cls.folder, name) for name in ("card one.png", "é#2.txt")]
            for path in cls.paths:
                with open(path, "wb") as f:
                    f.write(b"x")
            cls.origin = cls.page.run("return location.href;")["value"]
        except BaseException:
            cls.tearDownClass()
            raise

    def setUp(self):
        super().setUp()
        self.reset_page(accept=False)
        state = self.shell.state()
        self.client = state.position
        self.client_size = state.size
        self.hellos = len(self.page.hellos)

    def reset_page(self, accept):
        self.assert_ok(self.page.run(SETUP + """
          window.drops.host = []; window.drops.html = []; window.drops.accept = %s;
          return 1;""" % ("true" if accept else "false")))

    def drops(self):
        return self.assert_ok(self.page.run("return window.drops;"))

    def wait_host(self, event, timeout=10):
        """Waits until the page has heard `event`; returns what it heard so far."""
        seen = []

        def heard():
            seen.append(self.drops())
            return event in [name for name, _ in seen[-1]["host"]]

        if not harness.deadline_poll(heard, timeout, interval=0.1, alive=self.shell.alive):
            self.fail("the page never heard %s; it heard %r" % (event, seen[-1] if seen else None))
        return seen[-1]

    def source(self, kind, items):
        """A drag source window beside the shell's window; returns it and its centre."""
        source = self.drag_source("drag source %s" % kind, kind, items)
        right = self.client[0] + self.client_size[0] + 100
        return source, source.move_to(right, self.client[1] + 100)

    def in_view(self, x, y):
        """A point of the screen at (x, y) of the web view (it fills the window's client area)."""
        return (self.client[0] + x, self.client[1] + y)

    def assert_not_navigated(self):
        time.sleep(1.0)  # a moment for a wrong navigation to start
        self.shell.alive()
        self.assertEqual(self.page.run("return location.href;")["value"], self.origin)
        self.assertEqual(len(self.page.hellos), self.hellos, "the page was loaded again")

    def test_a_dropped_files_reach_the_page_with_paths_and_position(self):
        source, start = self.source("files", self.paths)
        source.press_and_drag(start, self.in_view(300, 200))
        self.wait_host("drag_enter")
        source.move(self.in_view(300, 200), self.in_view(400, 250), steps=8)
        source.release()
        self.assertEqual(source.wait_end(), "copy", "the source was told the files were copied")
        got = self.wait_host("drag_drop")
        names = [name for name, _ in got["host"]]
        self.assertEqual(names[0], "drag_enter", names)
        self.assertEqual(names[-1], "drag_drop", names)
        self.assertGreaterEqual(names.count("drag_over"), 1, names)
        self.assertEqual(set(names[1:-1]), {"drag_over"}, names)

        enter, drop = got["host"][0][1], got["host"][-1][1]
        self.assertEqual(enter["paths"], self.paths)
        self.assertEqual(drop, {"paths": self.paths, "position": {"x": 400, "y": 250}})
        for _, over in got["host"][1:-1]:
            x, y = over["position"]["x"], over["position"]["y"]
            self.assertTrue(0 <= x < self.client_size[0] and 0 <= y < self.client_size[1], over)
        self.assert_not_navigated()
        # The host took the drag: the engine's own handling saw at most its entry (see
        # drop_events.cpp), never a motion or the drop.
        self.assertEqual(engine_events(got), [])

    def test_b_a_drag_that_leaves_without_a_drop(self):
        source, start = self.source("files", self.paths[:1])
        source.press_and_drag(start, self.in_view(500, 300))
        self.wait_host("drag_enter")
        source.move(self.in_view(500, 300), start)
        got = self.wait_host("drag_leave")
        source.release()  # over the source itself: nobody takes it
        self.assertEqual(source.wait_end(), "none")
        names = [name for name, _ in got["host"]]
        self.assertEqual(names[0], "drag_enter", names)
        self.assertEqual(names[-1], "drag_leave", names)
        self.assertNotIn("drag_drop", names)
        self.assertEqual(got["host"][0][1]["paths"], self.paths[:1])
        self.assertEqual(got["host"][-1][1], None)
        self.assertEqual(self.drops()["host"], got["host"], "nothing after the leave")
        self.assertEqual(engine_events(got), [])

    def test_c_text_and_links_still_reach_the_page(self):
        cases = [
            ("text", ["a note"], ["drop", "a note", "", 0]),
            # A URI list without a local file is a link: the host reads it and lets it go on.
            ("uris", ["https://example.com/store"],
             ["drop", "https://example.com/store", "https://example.com/store", 0]),
        ]
        for kind, items, html_drop in cases:
            with self.subTest(kind):
                self.reset_page(accept=True)
                source, start = self.source(kind, items)
                source.press_and_drag(start, self.in_view(200, 150))
                source.move(self.in_view(200, 150), self.in_view(220, 160), steps=4)
                source.release()
                source.wait_end()
                got = self.drops()
                self.assertTrue(harness.deadline_poll(
                    lambda: "drop" in [e[0] for e in self.drops()["html"]], 10),
                    "the page's HTML5 drop handler ran: %r" % self.drops())
                got = self.drops()
                self.assertEqual(got["html"][0][0], "dragenter", got["html"])
                self.assertEqual([e for e in got["html"] if e[0] == "drop"], [html_drop])
                self.assertEqual(got["host"], [])
                source.stop()
        self.assert_not_navigated()

    def test_d_a_dropped_link_never_replaces_the_page(self):
        """A page with no drop zone of its own: the engine would load a dropped link (or text
        that reads as one) in the top frame. The page still hears the drop; the game stays."""
        link = self.origin + "?dropped"  # loading it would report a new page
        cases = [("uris", [link], ["drop", link, link, 0]), ("text", [link], ["drop", link, "", 0])]
        for kind, items, html_drop in cases:
            with self.subTest(kind):
                self.reset_page(accept=False)
                source, start = self.source(kind, items)
                source.press_and_drag(start, self.in_view(200, 150))
                source.move(self.in_view(200, 150), self.in_view(220, 160), steps=4)
                source.release()
                source.wait_end()
                self.assertTrue(harness.deadline_poll(
                    lambda: "drop" in [e[0] for e in self.drops()["html"]], 10),
                    "the page's HTML5 drop handler ran: %r" % self.drops())
                got = self.drops()
                self.assertEqual([e for e in got["html"] if e[0] == "drop"], [html_drop])
                self.assertEqual(got["host"], [])
                source.stop()
                self.assert_not_navigated()

    def test_e_a_link_dropped_on_a_frame_without_scripts_never_replaces_the_page(self):
        """A sandboxed frame runs no script, the page script's guard included: the shell itself
        refuses what the drop would load. A text field of the page still takes dropped text."""
        link = self.origin + "?dropped"
        self.assert_ok(self.page.run("""
            for (const old of document.querySelectorAll(".drop-test")) old.remove();
            const frame = document.createElement("iframe");
            frame.className = "drop-test";
            frame.sandbox = "";
            frame.srcdoc = "<p>a frame without scripts</p>";
            frame.style = "position:fixed;left:0;top:0;width:600px;height:400px;border:0;z-index:9";
            const field = document.createElement("input");
            field.className = "drop-test";
            field.id = "field";
            field.style = "position:fixed;left:0;top:450px;width:300px;height:40px;z-index:9";
            document.body.append(frame, field);
            return 1;"""))
        try:
            for kind in ("uris", "text"):
                with self.subTest(kind):
                    source, start = self.source(kind, [link])
                    source.press_and_drag(start, self.in_view(200, 150))
                    source.move(self.in_view(200, 150), self.in_view(220, 160), steps=4)
                    source.release()
                    source.wait_end()
                    source.stop()
                    self.assert_not_navigated()
            source, start = self.source("text", ["a note"])
            source.press_and_drag(start, self.in_view(100, 470))
            source.move(self.in_view(100, 470), self.in_view(110, 470), steps=4)
            source.release()
            source.wait_end()
            source.stop()
            self.assertTrue(harness.deadline_poll(lambda: self.page.run(
                "return document.getElementById('field').value;")["value"] == "a note", 10),
                "the text field did not take the dropped text")
            self.assert_not_navigated()
        finally:
            self.page.run("""for (const old of document.querySelectorAll(".drop-test")) old.remove();
                             return 1;""")
