// StatusNotifierItem + com.canonical.dbusmenu with GDBus. Each icon has a bus connection of its
// own: object paths belong to a connection, and both protocols fix them (/StatusNotifierItem,
// /MenuBar), so two icons on one connection would collide. Closing the connection takes the item
// off the desktop; the watcher sees its name go.

#include "host/gtk/tray_sni.hpp"

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "host/gtk/menu_actions.hpp"
#include "host/gtk/page_events.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";

constexpr char kXml[] = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)XML";

struct UnrefObject {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Connection = std::unique_ptr<GDBusConnection, UnrefObject>;

GDBusNodeInfo* interfaces() {
  // Parsed once; the node info lives as long as the process.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  return info;
}

// The item's icon as the protocol wants it: ARGB32 pixels, big-endian, one entry per size.
GVariant* pixmaps(const std::shared_ptr<Image>& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image != nullptr) {
    std::vector<std::uint8_t> argb(image->rgba.size());
    for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
      argb[i] = image->rgba[i + 3];
      argb[i + 1] = image->rgba[i];
      argb[i + 2] = image->rgba[i + 1];
      argb[i + 3] = image->rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image->width),
                          static_cast<gint32>(image->height), bytes);
  }
  return g_variant_builder_end(&list);
}

// A PNG of the image, for dbusmenu's "icon-data".
std::vector<std::uint8_t> png_of(const Image& image) {
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4));
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<std::uint8_t> out;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    out.assign(buffer, buffer + size);
  }
  g_free(buffer);
  return out;
}

// dbusmenu reads '_' as a mnemonic mark.
std::string menu_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

class SniIcon final : public TrayShown {
 public:
  SniIcon(DocumentState& doc, TrayIcon& icon, Connection bus)
      : doc_(doc), icon_(icon), bus_(std::move(bus)) {}

  ~SniIcon() override {
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_.get(), id);
    // Closing takes the item's names off the bus: the tray host drops it.
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  }

  std::expected<void, std::string> start() {
    static const GDBusInterfaceVTable vtable = {&SniIcon::on_method, &SniIcon::on_get, nullptr, {}};
    GDBusNodeInfo* info = interfaces();
    for (const auto& [path, name] : {std::pair{kItemPath, "org.kde.StatusNotifierItem"},
                                     std::pair{kMenuPath, "com.canonical.dbusmenu"}}) {
      g_autoptr(GError) error = nullptr;
      const guint id = g_dbus_connection_register_object(
          bus_.get(), path, g_dbus_node_info_lookup_interface(info, name), &vtable, this, nullptr,
          &error);
      if (id == 0) return std::unexpected(std::string("cannot export the tray icon: ") + error->message);
      registrations_.push_back(id);
    }
    // A well-known name as the protocol suggests; hosts also take the unique one.
    service_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
               std::to_string(icon_.rid);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", service_.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (owned == nullptr) {
      return std::unexpected(std::string("cannot name the tray icon on the bus: ") + error->message);
    }
    g_autoptr(GVariant) registered = g_dbus_connection_call_sync(
        bus_.get(), kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
        g_variant_new("(s)", service_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        &error);
    if (registered == nullptr) {
      return std::unexpected(std::string("the system tray refused the icon: ") + error->message);
    }
    return {};
  }

  void update(const TrayIcon&) override {
    for (const char* signal : {"NewTitle", "NewIcon", "NewToolTip"}) {
      emit(kItemPath, "org.kde.StatusNotifierItem", signal, nullptr);
    }
    emit(kItemPath, "org.kde.StatusNotifierItem", "NewStatus", g_variant_new("(s)", status()));
    menu_changed();
  }

 private:
  void emit(const char* path, const char* iface, const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path, iface, signal, args, nullptr);
  }

  void menu_changed() {
    ++revision_;
    emit(kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
         g_variant_new("(ui)", revision_, 0));
  }

  const char* status() const { return icon_.visible ? "Active" : "Passive"; }

  GVariant* item_property(const char* name) {
    const std::string n(name);
    const StaticContext& ctx = doc_.app.context();
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(icon_.id.empty() ? ctx.identifier.c_str() : icon_.id.c_str());
    if (n == "Title") {
      return g_variant_new_string(icon_.title.empty() ? ctx.product_name.c_str() : icon_.title.c_str());
    }
    if (n == "Status") return g_variant_new_string(status());
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return pixmaps(icon_.icon);
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmaps(nullptr);
    if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" ||
        n == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (n == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), icon_.tooltip.c_str(), "");
    }
    if (n == "ItemIsMenu") return g_variant_new_boolean(icon_.menu != nullptr && icon_.show_menu_on_left_click);
    if (n == "Menu") return g_variant_new_object_path(icon_.menu != nullptr ? kMenuPath : "/");
    return nullptr;
  }

  static GVariant* menu_property(const char* name) {
    const std::string n(name);
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  // ---- the menu ----

  // Menu items are named on the bus by their handle number; 0 is the root.
  static gint32 bus_id(const MenuNode& node) { return static_cast<gint32>(node.rid & 0x7FFFFFFF); }

  std::shared_ptr<MenuNode> find(gint32 id) {
    if (icon_.menu == nullptr) return nullptr;
    if (id == 0) return icon_.menu;
    std::shared_ptr<MenuNode> found;
    auto walk = [&](auto&& self, const MenuNode& at) -> void {
      for (const auto& child : at.items) {
        if (found) return;
        if (bus_id(*child) == id) {
          found = child;
          return;
        }
        self(self, *child);
      }
    };
    walk(walk, *icon_.menu);
    return found;
  }

  GVariant* properties(const MenuNode& node, bool root) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (root || node.is_container()) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    if (!root) {
      if (node.type == MenuKind::separator || node.action == PredefinedAction::separator) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        g_variant_builder_add(&props, "{sv}", "label",
                              g_variant_new_string(menu_label(node.text).c_str()));
      }
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(node.enabled));
      if (node.type == MenuKind::check) {
        g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
        g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(node.checked ? 1 : 0));
      }
      if (node.icon != nullptr) {
        const auto png = png_of(*node.icon);
        g_variant_builder_add(&props, "{sv}", "icon-data",
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png.data(), png.size(), 1));
      }
      if (node.keys) {
        GVariantBuilder keys;
        g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
        if (node.keys->control) g_variant_builder_add(&keys, "s", "Control");
        if (node.keys->alt) g_variant_builder_add(&keys, "s", "Alt");
        if (node.keys->shift) g_variant_builder_add(&keys, "s", "Shift");
        if (node.keys->super) g_variant_builder_add(&keys, "s", "Super");
        g_variant_builder_add(&keys, "s", node.keys->key.c_str());
        GVariantBuilder combos;
        g_variant_builder_init(&combos, G_VARIANT_TYPE("aas"));
        g_variant_builder_add_value(&combos, g_variant_builder_end(&keys));
        g_variant_builder_add(&props, "{sv}", "shortcut", g_variant_builder_end(&combos));
      }
    }
    return g_variant_builder_end(&props);
  }

  GVariant* layout(const MenuNode& node, bool root, int depth) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0 && (root || node.is_container())) {
      for (const auto& child : node.items) {
        g_variant_builder_add(&children, "v", layout(*child, false, depth < 0 ? -1 : depth - 1));
      }
    }
    return g_variant_new("(i@a{sv}av)", root ? 0 : bus_id(node), properties(node, root),
                         &children);
  }

  // A click on an item: the same as in a pop-up.
  void clicked(gint32 id) {
    auto node = find(id);
    if (node == nullptr || id == 0 || node->is_container() || !node->enabled) return;
    const bool check = node->type == MenuKind::check;
    run_menu_outcome(doc_, activate_menu_item(*node));
    if (check) menu_changed();
  }

  void click_event(std::string_view type, gint32 x, gint32 y) {
    emit_host_event(doc_, "tray", json{{"id", icon_.id}, {"rid", icon_.rid}, {"type", type},
                                       {"x", x}, {"y", y}});
  }

  // ---- GDBus callbacks ----

  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char* iface,
                          const char* name, GError** error, gpointer data) {
    auto* self = static_cast<SniIcon*>(data);
    GVariant* value = std::string_view(iface) == "com.canonical.dbusmenu" ? menu_property(name)
                                                                          : self->item_property(name);
    if (value == nullptr) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    return value;
  }

  static void on_method(GDBusConnection*, const char*, const char*, const char*,
                        const char* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer data) {
    auto* self = static_cast<SniIcon*>(data);
    const std::string m(method);
    if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") {
      gint32 x = 0;
      gint32 y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      g_dbus_method_invocation_return_value(call, nullptr);
      // The host shows the menu itself on ContextMenu; the page hears of clicks.
      if (m == "Activate") self->click_event("click", x, y);
      if (m == "SecondaryActivate") self->click_event("middle_click", x, y);
      return;
    }
    if (m == "Scroll") {
      g_dbus_method_invocation_return_value(call, nullptr);
      return;
    }
    if (m == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = -1;
      g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
      auto node = self->find(parent);
      if (node == nullptr) {
        g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu item %d", parent);
        return;
      }
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(*node, parent == 0, depth)));
      return;
    }
    if (m == "GetGroupProperties") {
      g_autoptr(GVariantIter) ids = nullptr;
      g_variant_get(params, "(ai^a&s)", &ids, nullptr);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) {
        if (auto node = self->find(id)) {
          g_variant_builder_add(&out, "(i@a{sv})", id, self->properties(*node, id == 0));
        }
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &out));
      return;
    }
    if (m == "GetProperty") {
      gint32 id = 0;
      const char* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      auto node = self->find(id);
      g_autoptr(GVariant) props = node != nullptr ? self->properties(*node, id == 0) : nullptr;
      g_autoptr(GVariant) value =
          props != nullptr ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s on item %d", name, id);
        return;
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
      return;
    }
    if (m == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      const bool known = self->find(id) != nullptr;
      const std::string e(event);
      if (!known) {
        g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu item %d", id);
        return;
      }
      g_dbus_method_invocation_return_value(call, nullptr);
      // After the reply: the page's handler may change or drop the menu.
      if (e == "clicked") self->clicked(id);
      return;
    }
    if (m == "EventGroup") {
      g_autoptr(GVariantIter) events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      std::vector<gint32> clicked;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const char* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (self->find(id) == nullptr) {
          g_variant_builder_add(&errors, "i", id);
        } else if (std::string_view(event) == "clicked") {
          clicked.push_back(id);
        }
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(ai)", &errors));
      for (gint32 each : clicked) self->clicked(each);
      return;
    }
    if (m == "AboutToShow") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
      return;
    }
    if (m == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(@ai@ai)",
                                                                g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      return;
    }
    g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }

  DocumentState& doc_;
  TrayIcon& icon_;
  Connection bus_;
  std::vector<guint> registrations_;
  std::string service_;
  guint32 revision_ = 1;
};

constexpr char kNoTray[] =
    "no system tray is running: nothing owns org.kde.StatusNotifierWatcher on the session bus";

}  // namespace

std::expected<std::unique_ptr<TrayShown>, std::string> SniTrayHost::show(TrayIcon& icon) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    return std::unexpected(std::string("no system tray is running: no session bus (") +
                           error->message + ")");
  }
  Connection bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (bus == nullptr) {
    return std::unexpected(std::string("no system tray is running: cannot reach the session bus (") +
                           error->message + ")");
  }
  // The bus may outlive a tray host; a missing watcher is the usual case on a bare desktop.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  g_autoptr(GVariant) has = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  gboolean owned = FALSE;
  if (has != nullptr) g_variant_get(has, "(b)", &owned);
  if (!owned) return std::unexpected(std::string(kNoTray));
  auto item = std::make_unique<SniIcon>(document_, icon, std::move(bus));
  if (auto started = item->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<TrayShown>(std::move(item));
}

}  // namespace tavro::host::gtk
