"""Harness for the real-window tests: the real tavro-desktop under Xvfb + openbox (or weston).

Every piece is started by the test that needs it and stopped by it, failures included:
  display    XServer, WindowManager, SessionBus, XSettings, Compositor
  shell      Profile and Shell: one run of the program, in its own process group, with private
             XDG directories; install_copy for a copy with its own resource directory
  pages      PageServer: a loopback HTTP server that serves the test pages, hands the driver page
             its steps (GET /next) and collects what the pages post back (POST /result)
  x11        X state read with xprop and xwininfo only, the way a user's tools would see it;
             input through XTest; FakeWindow, MapWatcher, DragSource
  waits      one loop, deadline_poll: a condition polled against a deadline, which every wait
             uses (wait_steady for a reading that must hold a moment before it counts, read_line
             for a child's first line, when_free for a port another run still holds); nothing
             sleeps for a fixed time to "let things settle"
  cases      WindowTestCase, DriverPageTestCase, ModeChecks
  wine       WinePrefix, for the Windows program's tests

Tests import this package as one module (`import harness`, `from harness import WindowTestCase`).

Run one group by hand from tests/window:
  TAVRO_DESKTOP_BIN=../../build/dev/src/shell/tavro-desktop python3 -m unittest -v test_modes
TAVRO_KEEP_TEST_DIRS=1 keeps the scratch folders (logs, the shell's stderr, profiles).
"""

from .cases import (DriverPageTestCase, ModeChecks, PageState, WindowTestCase, expected_window,
                    hybridmethod)
from .display import (SCREEN, Compositor, SessionBus, WindowManager, XServer, XSettings,
                      wayland_globals)
from .pages import PAGES, PageServer, driver_routes, png_bytes, read_page
from .processes import HERE, describe_status, descendants
from .shell import (COMPANIONS, DEFAULT_SETTINGS_FILE, IDENTIFIER, MIN_INNER, USER_AGENT, Profile,
                    Shell, have_shell_binary, install_copy, page_form, shell_binary, written_form)
from .waits import deadline_poll, read_line, wait_steady, when_free
from .wine import WINE, WINESERVER, WinePrefix
from .x11 import (DragSource, FakeWindow, MapWatcher, WindowState, client_list, clipboard_text,
                  find_client, mean_brightness, parse_min_size, parse_xprop, parse_xwininfo, run_x,
                  x_env, xdotool)

__all__ = [
    "COMPANIONS", "DEFAULT_SETTINGS_FILE", "HERE", "IDENTIFIER", "MIN_INNER", "PAGES", "SCREEN",
    "USER_AGENT", "WINE", "WINESERVER",
    "Compositor", "DragSource", "DriverPageTestCase", "FakeWindow", "MapWatcher", "ModeChecks",
    "PageServer", "PageState", "Profile", "SessionBus", "Shell", "WindowManager", "WindowState",
    "WindowTestCase", "WinePrefix", "XServer", "XSettings",
    "client_list", "clipboard_text", "deadline_poll", "describe_status", "descendants",
    "driver_routes", "expected_window", "find_client", "have_shell_binary", "hybridmethod",
    "install_copy", "mean_brightness", "page_form", "parse_min_size", "parse_xprop",
    "parse_xwininfo", "png_bytes", "read_line", "read_page", "run_x", "shell_binary",
    "wait_steady", "wayland_globals", "when_free", "written_form", "x_env", "xdotool",
]
