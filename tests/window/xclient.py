"""Tiny X clients on libX11 through ctypes (no toolkit), used by the window tests.

  python3 xclient.py watch
      Selects SubstructureNotify on the root window, prints "ready" once the server has the
      selection, then one line "map 0x..." per window mapped on the root. Lets a test prove that a
      process mapped no window at all.

  python3 xclient.py close WINDOW
      Asks WINDOW (hex id) to close the way a window manager's close button does: a
      WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.

  python3 xclient.py click WINDOW X Y
      A left click at (X, Y) inside WINDOW (hex id), as a user's mouse gives it (XTest): the page
      sees a user gesture.

  python3 xclient.py owner SELECTION
      Prints the window that owns SELECTION (an atom name, e.g. _XSETTINGS_S0) as "0x...",
      "0x0" when nobody does.

  python3 xclient.py fake TITLE
      A plain top-level window that looks to the window manager like the shell's (title, WM_CLASS,
      _NET_WM_PID, a minimum size in WM_NORMAL_HINTS). It obeys lines on stdin:
        size W H | fullscreen on|off | frame on|off | quit
      and answers each with "ok". The harness checks its own X readers against it.
"""

import ctypes
import os
import sys

xlib = ctypes.CDLL("libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = Window
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = Atom
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XCreateSimpleWindow.restype = Window
xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                     ctypes.c_ulong, ctypes.c_ulong]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_void_p, ctypes.c_int]
xlib.XStoreName.argtypes = [ctypes.c_void_p, Window, ctypes.c_char_p]
xlib.XMapWindow.argtypes = [ctypes.c_void_p, Window]
xlib.XResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xlib.XSetWMNormalHints.argtypes = [ctypes.c_void_p, Window, ctypes.c_void_p]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
xlib.XGetSelectionOwner.restype = Window
xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]

SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20
MAP_NOTIFY = 19
CLIENT_MESSAGE = 33
PROP_MODE_REPLACE = 0
XA_CARDINAL = 6
XA_STRING = 31
P_SIZE = 1 << 3
P_MIN_SIZE = 1 << 4


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", Window), ("window", Window),
                ("override_redirect", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("xclient", XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


class XSizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int),
                ("width_inc", ctypes.c_int), ("height_inc", ctypes.c_int),
                ("min_aspect_x", ctypes.c_int), ("min_aspect_y", ctypes.c_int),
                ("max_aspect_x", ctypes.c_int), ("max_aspect_y", ctypes.c_int),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int),
                ("win_gravity", ctypes.c_int)]


def open_display():
    dpy = xlib.XOpenDisplay(None)
    if not dpy:
        sys.exit("xclient: cannot open display")
    return dpy


def watch():
    dpy = open_display()
    root = xlib.XDefaultRootWindow(dpy)
    xlib.XSelectInput(dpy, root, SUBSTRUCTURE_NOTIFY)
    xlib.XSync(dpy, 0)
    print("ready", flush=True)
    event = XEvent()
    while True:
        xlib.XNextEvent(dpy, ctypes.byref(event))
        if event.type == MAP_NOTIFY:
            print("map 0x%x" % event.xmap.window, flush=True)


def owner(selection):
    dpy = open_display()
    print("0x%x" % xlib.XGetSelectionOwner(dpy, xlib.XInternAtom(dpy, selection.encode(), 0)))
    xlib.XCloseDisplay(dpy)


def fake(title):
    dpy = open_display()
    root = xlib.XDefaultRootWindow(dpy)
    atom = lambda name: xlib.XInternAtom(dpy, name.encode(), 0)  # noqa: E731
    win = xlib.XCreateSimpleWindow(dpy, root, 0, 0, 1280, 800, 0, 0, 0xffffff)
    xlib.XStoreName(dpy, win, title.encode())
    name = title.encode()
    xlib.XChangeProperty(dpy, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                         PROP_MODE_REPLACE, name, len(name))
    wm_class = b"fake-tavro\0Fake-tavro\0"
    xlib.XChangeProperty(dpy, win, atom("WM_CLASS"), XA_STRING, 8, PROP_MODE_REPLACE,
                         wm_class, len(wm_class))
    pid = (ctypes.c_long * 1)(os.getpid())
    xlib.XChangeProperty(dpy, win, atom("_NET_WM_PID"), XA_CARDINAL, 32, PROP_MODE_REPLACE,
                         pid, 1)
    hints = XSizeHints(flags=P_SIZE | P_MIN_SIZE, width=1280, height=800,
                       min_width=960, min_height=600)
    xlib.XSetWMNormalHints(dpy, win, ctypes.byref(hints))
    xlib.XMapWindow(dpy, win)
    xlib.XSync(dpy, 0)
    print("0x%x" % win, flush=True)

    def set_motif(decorated):
        # flags = MWM_HINTS_DECORATIONS; decorations = all or none
        hints = (ctypes.c_long * 5)(2, 0, 1 if decorated else 0, 0, 0)
        prop = atom("_MOTIF_WM_HINTS")
        xlib.XChangeProperty(dpy, win, prop, prop, 32, PROP_MODE_REPLACE, hints, 5)

    def set_fullscreen(on):
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = win
        event.xclient.message_type = atom("_NET_WM_STATE")
        event.xclient.format = 32
        event.xclient.data[0] = 1 if on else 0
        event.xclient.data[1] = atom("_NET_WM_STATE_FULLSCREEN")
        event.xclient.data[3] = 1
        xlib.XSendEvent(dpy, root, 0, SUBSTRUCTURE_NOTIFY | SUBSTRUCTURE_REDIRECT,
                        ctypes.byref(event))

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "size":
            xlib.XResizeWindow(dpy, win, int(words[1]), int(words[2]))
        elif words[0] == "fullscreen":
            set_fullscreen(words[1] == "on")
        elif words[0] == "frame":
            set_motif(words[1] == "on")
        xlib.XSync(dpy, 0)
        print("ok", flush=True)
    xlib.XCloseDisplay(dpy)


def close(window):
    dpy = open_display()
    atom = lambda name: xlib.XInternAtom(dpy, name.encode(), 0)  # noqa: E731
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = atom("WM_PROTOCOLS")
    event.xclient.format = 32
    event.xclient.data[0] = atom("WM_DELETE_WINDOW")
    event.xclient.data[1] = 0  # CurrentTime
    xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    xlib.XSync(dpy, 0)
    xlib.XCloseDisplay(dpy)


def click(window, x, y):
    xtst = ctypes.CDLL("libXtst.so.6")
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int,
                                           ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
    dpy = open_display()
    root = xlib.XDefaultRootWindow(dpy)
    rx, ry, child = ctypes.c_int(), ctypes.c_int(), Window()
    xlib.XTranslateCoordinates(dpy, window, root, x, y,
                               ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
    xtst.XTestFakeMotionEvent(dpy, -1, rx.value, ry.value, 0)
    xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
    xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
    xlib.XSync(dpy, 0)
    xlib.XCloseDisplay(dpy)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "watch":
        watch()
    elif len(sys.argv) >= 3 and sys.argv[1] == "close":
        close(int(sys.argv[2], 16))
    elif len(sys.argv) >= 5 and sys.argv[1] == "click":
        click(int(sys.argv[2], 16), int(sys.argv[3]), int(sys.argv[4]))
    elif len(sys.argv) >= 3 and sys.argv[1] == "owner":
        owner(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "fake":
        fake(sys.argv[2])
    else:
        sys.exit(__doc__)
