"""A small tray host for the tests: owns org.kde.StatusNotifierWatcher on a private session bus,
records the items that register, and reads an item's properties and menu (com.canonical.dbusmenu)
as a desktop panel would. Runs its own GLib main loop in a thread."""

import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
</interface></node>"""


class TrayHost:
    def __init__(self, bus_address):
        self.items = []  # (service, sender) in order of registration
        self.gone = []   # services whose owner left the bus
        self.cond = threading.Condition()
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        ready = threading.Event()
        failure = []

        def run():
            self.context.push_thread_default()
            try:
                self.bus = Gio.DBusConnection.new_for_address_sync(
                    bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                    | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
                info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
                self.bus.register_object("/StatusNotifierWatcher", info, self._call,
                                         self._get, None)
                reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "RequestName",
                                           GLib.Variant("(su)", (WATCHER, 4)),
                                           GLib.VariantType("(u)"), 0, 5000, None)
                if reply.unpack()[0] != 1:
                    raise RuntimeError("could not own " + WATCHER)
                self.bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus",
                                          "NameOwnerChanged", "/org/freedesktop/DBus", None, 0,
                                          self._owner_changed)
            except Exception as e:  # reported to the starting thread
                failure.append(e)
                ready.set()
                return
            ready.set()
            self.loop.run()
            self.context.pop_thread_default()

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()
        ready.wait(10)
        if failure:
            raise failure[0]

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            with self.cond:
                self.items.append((params.unpack()[0], sender))
                self.cond.notify_all()
        invocation.return_value(None)

    def _get(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for s, _ in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def _owner_changed(self, conn, sender, path, iface, signal, params):
        name, old, new = params.unpack()
        if not new:
            with self.cond:
                for service, owner in self.items:
                    if name in (service, owner):
                        self.gone.append(service)
                self.cond.notify_all()

    def wait(self, predicate, timeout=10):
        with self.cond:
            return self.cond.wait_for(predicate, timeout)

    def stop(self):
        self.loop.quit()
        self.thread.join(5)
        try:
            self.bus.close_sync(None)
        except GLib.Error:
            pass

    # -- reading an item, as a panel does (from the test's thread, blocking calls)
    def _sync(self, service, path, iface, method, args, reply_type):
        return self.bus.call_sync(service, path, iface, method, args,
                                  GLib.VariantType(reply_type) if reply_type else None, 0, 5000,
                                  None).unpack()

    def properties(self, service):
        return self._sync(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                          "GetAll", GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                          "(a{sv})")[0]

    def menu(self, service, path):
        """The whole menu as nested dicts: {"id", "props", "children"}."""
        revision, layout = self._sync(service, path, "com.canonical.dbusmenu", "GetLayout",
                                      GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")

        def node(t):
            ident, props, children = t
            return {"id": ident, "props": props, "children": [node(c) for c in children]}
        return node(layout)

    def click_menu(self, service, path, item_id):
        self._sync(service, path, "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None)

    def activate(self, service, x, y):
        self._sync(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                   GLib.Variant("(ii)", (x, y)), None)
