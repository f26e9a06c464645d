"""A drag source for the drop tests: a small GTK window that hands out one drag's content when the
pointer drags from it, as a file manager or a browser would (X drag and drop between processes).

  python3 drag_source.py TITLE files PATH...   the files as text/uri-list (a file manager's drag)
  python3 drag_source.py TITLE uris URI...     URIs as text/uri-list (a link from a browser)
  python3 drag_source.py TITLE text TEXT       plain text

Prints "ready" once the window is shown, then "end <action>" after each drag ("end none" when it
was cancelled). Ends when stdin closes. Needs GTK 4's introspection data (gir1.2-gtk-4.0).
"""

import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def content(kind, items):
    if kind == "files":
        text = "".join(Gio.File.new_for_path(p).get_uri() + "\r\n" for p in items)
        mime = "text/uri-list"
    elif kind == "uris":
        text = "".join(u + "\r\n" for u in items)
        mime = "text/uri-list"
    elif kind == "text":
        text = " ".join(items)
        mime = "text/plain;charset=utf-8"
    else:
        raise SystemExit("unknown kind %r" % kind)
    return Gdk.ContentProvider.new_for_bytes(mime, GLib.Bytes.new(text.encode()))


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    title, kind, items = sys.argv[1], sys.argv[2], sys.argv[3:]
    provider = content(kind, items)
    loop = GLib.MainLoop()

    window = Gtk.Window(title=title)
    window.set_default_size(200, 200)
    area = Gtk.Label(label="drag me")
    area.set_hexpand(True)
    area.set_vexpand(True)
    window.set_child(area)

    source = Gtk.DragSource(actions=Gdk.DragAction.COPY)
    source.connect("prepare", lambda *_: provider)

    def ended(_source, drag, _delete):
        action = drag.get_selected_action()
        say("end " + ("copy" if action & Gdk.DragAction.COPY else "none"))

    source.connect("drag-end", ended)
    area.add_controller(source)

    window.connect("map", lambda *_: say("ready"))
    window.connect("close-request", lambda *_: loop.quit() or False)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      lambda *_: loop.quit() or False)
    window.present()
    loop.run()


if __name__ == "__main__":
    main()
