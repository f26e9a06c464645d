"""A process that takes the shell's name on the session bus first, as any program of the session
may, and answers the shell's questions badly:

  python3 bus_squatter.py NAME silent     takes every call to the application's object, answers none
  python3 bus_squatter.py NAME describe   lists no actions, as a running application would, and
                                          answers nothing else (a second start that does not wait
                                          for its Activate to be answered ends without a window)
  python3 bus_squatter.py NAME refuse     answers every call with an error

Prints "ready" once it owns the name. Ends when stdin closes.
"""

import sys

from gi.repository import Gio, GLib

# The interfaces a GApplication serves at its object: a second start calls them.
NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
  </interface>
  <interface name="org.gtk.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
  </interface>
  <interface name="org.gtk.Actions">
    <method name="DescribeAll">
      <arg type="a{s(bgav)}" name="list" direction="out"/>
    </method>
  </interface>
</node>""")


def object_path(name):
    return "/" + name.replace(".", "/").replace("-", "_")


def main():
    name, mode = sys.argv[1], sys.argv[2]
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    held = []  # never answered, never released: the caller waits for its timeout

    def on_call(_conn, _sender, _path, interface, method, _params, invocation):
        if mode == "describe" and method == "DescribeAll":
            invocation.return_value(GLib.Variant("(a{s(bgav)})", ({},)))
        elif mode in ("silent", "describe"):
            held.append(invocation)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed",
                                         "%s.%s refused" % (interface, method))

    for interface in NODE.interfaces:
        bus.register_object(object_path(name), interface, on_call, None, None)

    def owned(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, owned,
                                   lambda *_: loop.quit())
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
