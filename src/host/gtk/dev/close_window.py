#!/usr/bin/env python3
"""Asks the window manager to close every client window (_NET_CLOSE_WINDOW), as the user's close
button would. Needs DISPLAY. Uses libX11 through ctypes (no extra packages)."""
import ctypes, ctypes.util

x = ctypes.CDLL(ctypes.util.find_library('X11'))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]

x.XFlush.argtypes = [ctypes.c_void_p]
dpy = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(dpy)
client_list = x.XInternAtom(dpy, b'_NET_CLIENT_LIST', 0)
close = x.XInternAtom(dpy, b'_NET_CLOSE_WINDOW', 0)
actual_type, fmt = ctypes.c_ulong(), ctypes.c_int()
n, rest = ctypes.c_ulong(), ctypes.c_ulong()
data = ctypes.POINTER(ctypes.c_ulong)()
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
x.XGetWindowProperty(dpy, root, client_list, 0, 64, 0, 0, ctypes.byref(actual_type), ctypes.byref(fmt),
                     ctypes.byref(n), ctypes.byref(rest), ctypes.byref(data))
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
for i in range(n.value):
    ev = Event()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = data[i]
    ev.xclient.message_type = close
    ev.xclient.format = 32
    ev.xclient.l[0] = 0
    ev.xclient.l[1] = 2  # source: pager/user
    x.XSendEvent(dpy, root, 0, (1 << 20) | (1 << 19), ctypes.byref(ev))
x.XFlush(dpy)
print(f"closed {n.value} window(s)")
