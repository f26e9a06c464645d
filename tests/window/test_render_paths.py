"""The two rendering paths on the demo page. This machine has no GPU render node, so a plain
start takes the lean path (cairo in GTK, no dma-buf renderer in the engine); the default GL path
is what a start with both variables set by the user gives, and the shell must leave them as set.
Each path: the page loads its art, the engine's processes got the path's variables, and a
screenshot of the window shows the page (many colours, not one blank fill)."""

import os
import subprocess
import unittest

import harness
from harness import WindowTestCase
from test_demo import demo_server

LEAN = {"GSK_RENDERER": "cairo", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
# The lean path also has malloc keep the frames' large buffers in its heap (render_path.hpp).
# glibc's loader shortens GLIBC_TUNABLES in a process's own environment to the first tunable once
# it has read it, so the engine's processes (started through bwrap) show that much of it.
LEAN_MALLOC = ("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432")
# What a machine with a GPU runs: GTK's and the engine's own defaults, here asked for by hand.
DEFAULT_GL = {"GSK_RENDERER": "gl", "WEBKIT_DISABLE_DMABUF_RENDERER": "0"}


def process_environment(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            items = f.read().split(b"\0")
    except OSError:
        return None
    return dict(item.decode("utf-8", "replace").split("=", 1) for item in items if b"=" in item)


def distinct_colours(png, geometry):
    width, height, x, y = geometry
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                          "+repage", "-format", "%k", "info:"],
                         capture_output=True, text=True, timeout=60, check=True)
    return int(out.stdout.strip())


class RenderPathsTest(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.demo = None
        try:
            cls.demo = demo_server()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "demo", None) is not None:
            cls.demo.stop()
        super().tearDownClass()

    def show_demo(self, extra_env):
        shell = self.start_shell(self.profile(), url=self.demo.url,
                                 extra_env=dict(extra_env, TAVRO_DEBUG="1"))
        ready = harness.deadline_poll(lambda: self.demo.wait_ready(0.5), 90, alive=shell.alive)
        self.assertTrue(ready, "the demo page did not report ready")
        self.assertEqual([a["src"] for a in ready["art"] if not a["naturalWidth"] > 0], [])
        return shell

    def screenshot_colours(self, shell, name):
        state = self.wait_window_state(shell, {"size": (1280, 800)})
        png = os.path.join(self.workdir, name + ".png")
        subprocess.run(["import", "-window", "root", png], env=harness.x_env(self.xserver.display),
                       check=True, timeout=60, capture_output=True)
        if os.environ.get("TAVRO_KEEP_TEST_DIRS"):
            print("screenshot", png)
        return distinct_colours(png, (*state.size, *state.position))

    def check_path(self, extra_env, want_env, debug_line, name, want_prefix=None):
        shell = self.show_demo(extra_env)
        self.assertIn(debug_line, shell.stderr().splitlines())
        # The engine's processes inherit the path's variables from the shell.
        engines = [e for e in (process_environment(p) for p, _ in harness.descendants(shell.pid))
                   if e]
        self.assertTrue(engines, "no engine process found")
        for env in engines:
            self.assertEqual({k: env.get(k) for k in want_env}, want_env)
            if want_prefix is not None:
                self.assertTrue(env.get(want_prefix[0], "").startswith(want_prefix[1]),
                                "%s=%r" % (want_prefix[0], env.get(want_prefix[0])))
        # The demo page's painted cards and background give thousands of colours; a blank or
        # one-colour window gives a handful.
        colours = harness.deadline_poll(
            lambda: (lambda n: n if n > 1000 else 0)(self.screenshot_colours(shell, name)), 20,
            interval=0.5, alive=shell.alive)
        self.assertGreater(colours, 1000, "the %s screenshot looks blank" % name)
        shell.stop()

    def test_lean_path_without_a_render_node(self):
        self.assertFalse(os.path.exists("/dev/dri") and
                         any(n.startswith("renderD") for n in os.listdir("/dev/dri")),
                         "this test expects a machine without a GPU render node")
        self.check_path({}, LEAN, "tavro: rendering path: lean (no DRM render node); webgl off", "lean",
                        want_prefix=LEAN_MALLOC)

    def test_default_gl_path_as_set_by_the_user(self):
        self.check_path(DEFAULT_GL, DEFAULT_GL,
                        "tavro: rendering path: lean (no DRM render node), GSK_RENDERER from the "
                        "environment, WEBKIT_DISABLE_DMABUF_RENDERER from the environment; webgl off",
                        "gl")

    def test_webgl_asked_for_on_the_lean_path(self):
        # A game that needs WebGL gets it back with TAVRO_WEBGL=1; the path stays lean.
        self.check_path({"TAVRO_WEBGL": "1"}, LEAN,
                        "tavro: rendering path: lean (no DRM render node); webgl on (TAVRO_WEBGL)",
                        "lean-webgl")


if __name__ == "__main__":
    unittest.main()
