// StatusNotifierItem + com.canonical.dbusmenu, exported through the skeletons gdbus-codegen makes
// from dbus/*.xml. Each icon has a bus connection of its own: object paths belong to a
// connection, and both protocols fix them (/StatusNotifierItem, /MenuBar), so two icons on one
// connection would collide. The connection is opened asynchronously (its handshake never holds
// up the window); closing it takes the item off the desktop, as the watcher sees its name go.

#include "host/gtk/tray_sni.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "dbusmenu.h"
#include "host/gtk/page_events.hpp"
#include "sni_item.h"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

// The protocols fix the object paths, which is why every icon needs a connection of its own.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";

// Lets Owned release a GObject with g_object_unref when the unique_ptr goes.
struct UnrefObject {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, UnrefObject>;

// The item's icon as the protocol wants it: ARGB32 pixels, big-endian, one entry per size.
GVariant* pixmaps(const std::shared_ptr<Image>& image) {
  // Builds the a(iiay) list of sizes. A null image gives an empty list, which sync_item uses for
  // the overlay, attention and tooltip icons.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image != nullptr) {
    std::vector<std::uint8_t> argb(image->rgba.size());
    // Moves alpha to the front of each pixel: R=10, G=20, B=30, A=255 becomes 255, 10, 20, 30. The
    // bound i + 3 < size skips a trailing partial pixel, whose bytes stay zero.
    for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
      argb[i] = image->rgba[i + 3];
      argb[i + 1] = image->rgba[i];
      argb[i + 2] = image->rgba[i + 1];
      argb[i + 3] = image->rgba[i + 2];
    }
    // g_variant_new_fixed_array copies the bytes, so argb may be freed when the function returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image->width),
                          static_cast<gint32>(image->height), bytes);
  }
  return g_variant_builder_end(&list);
}

// A PNG of the image, for dbusmenu's "icon-data".
std::vector<std::uint8_t> png_of(const Image& image) {
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  // Assumes tightly packed rows of width*4 bytes with alpha, 8 bits a channel. g_autoptr frees the
  // bytes and the pixbuf on return.
  g_autoptr(GdkPixbuf) pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<std::uint8_t> out;
  // If saving fails, out stays empty and g_free takes the null buffer.
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    out.assign(buffer, buffer + size);
  }
  g_free(buffer);
  return out;
}

// dbusmenu reads '_' as a mnemonic mark.
std::string menu_label(std::string_view text) {
  // Doubles each underscore, so "Save_as" becomes "Save__as" and shows the underscore instead of
  // marking 'a'.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// One shown tray icon. It exports an item and a menu skeleton on a connection of its own and
// answers their method calls from icon_. The DocumentState and TrayIcon are held by reference, so
// both must outlive it.
class SniIcon final : public TrayShown {
 public:
  SniIcon(DocumentState& doc, TrayIcon& icon)
      : doc_(doc),
        icon_(icon),
        item_(tavro_status_notifier_item_skeleton_new()),
        menu_(tavro_dbusmenu_skeleton_new()),
        cancel_(g_cancellable_new()),
        self_(std::make_shared<SniIcon*>(this)) {
    // Handlers go on before any export, and sync_item fills the properties so they are in place
    // when start exports them. Menu protocol version 3 and an empty icon theme path list are
    // fixed.
    connect_handlers();
    tavro_dbusmenu_set_version(menu_.get(), 3);
    tavro_dbusmenu_set_text_direction(menu_.get(), "ltr");
    tavro_dbusmenu_set_status(menu_.get(), "normal");
    const gchar* const no_paths[] = {nullptr};
    tavro_dbusmenu_set_icon_theme_path(menu_.get(), no_paths);
    sync_item();
  }

  ~SniIcon() override {
    // Cancelling first makes a pending connect or call end as cancelled. Disconnecting by this
    // then keeps late bus calls from reaching a freed object. Unexport and close are needed only
    // once start has run.
    g_cancellable_cancel(cancel_.get());
    g_signal_handlers_disconnect_by_data(item_.get(), this);
    g_signal_handlers_disconnect_by_data(menu_.get(), this);
    if (bus_ == nullptr) return;
    for (GDBusInterfaceSkeleton* s : skeletons()) g_dbus_interface_skeleton_unexport(s);
    // Closing takes the item's names off the bus: the tray host drops it. Not waited for.
    g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
  }

  // Copying is deleted because self_, the signal handlers and the pending callback all point at
  // this one address.
  SniIcon(const SniIcon&) = delete;
  SniIcon& operator=(const SniIcon&) = delete;

  // Opens the icon's connection; the item appears once the bus has answered. The set-up holds
  // a weak link back: the icon may go before the bus answers.
  void connect(const std::string& address) {
    // The flags authenticate as a client and treat the peer as a message bus, so the connection
    // gets a unique name. The heap weak_ptr is freed by on_connected on every outcome,
    // cancellation included.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel_.get(), &SniIcon::on_connected, new std::weak_ptr<SniIcon*>(self_));
  }

  // The argument is ignored; everything is read again from icon_, all four New* signals are
  // emitted whatever changed, and the menu revision is bumped.
  void update(const TrayIcon&) override {
    sync_item();
    if (bus_ == nullptr) return;  // read in full once connected
    tavro_status_notifier_item_emit_new_title(item_.get());
    tavro_status_notifier_item_emit_new_icon(item_.get());
    tavro_status_notifier_item_emit_new_tool_tip(item_.get());
    tavro_status_notifier_item_emit_new_status(item_.get(), status());
    menu_changed();
  }

 private:
  std::vector<GDBusInterfaceSkeleton*> skeletons() {
    return {G_DBUS_INTERFACE_SKELETON(item_.get()), G_DBUS_INTERFACE_SKELETON(menu_.get())};
  }

  static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    // Takes ownership of the weak_ptr allocated in connect. A connection whose icon is gone is
    // closed at once. A failure is reported only while the icon lives, because its destructor's
    // cancel also ends up here, and then error is set.
    std::unique_ptr<std::weak_ptr<SniIcon*>> link(static_cast<std::weak_ptr<SniIcon*>*>(data));
    g_autoptr(GError) error = nullptr;
    Owned<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(result, &error));
    const auto alive = link->lock();
    if (bus == nullptr || alive == nullptr) {
      if (bus != nullptr) g_dbus_connection_close(bus.get(), nullptr, nullptr, nullptr);
      if (alive != nullptr)
        g_warning("tray icon: cannot reach the session bus: %s", error->message);
      return;
    }
    (*alive)->start(std::move(bus));
  }

  // If an export fails, the name is never requested and the item never registered. bus_ stays set,
  // so the destructor still unexports and closes.
  void start(Owned<GDBusConnection> bus) {
    bus_ = std::move(bus);
    // The bus may outlive a tray host; a missing watcher is the usual case on a bare desktop.
    g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
    const std::pair<GDBusInterfaceSkeleton*, const char*> exports[] = {
        {G_DBUS_INTERFACE_SKELETON(item_.get()), kItemPath},
        {G_DBUS_INTERFACE_SKELETON(menu_.get()), kMenuPath}};
    for (const auto& [skeleton, path] : exports) {
      g_autoptr(GError) error = nullptr;
      if (!g_dbus_interface_skeleton_export(skeleton, bus_.get(), path, &error)) {
        g_warning("tray icon: cannot export %s: %s", path, error->message);
        return;
      }
    }
    // A well-known name as the protocol suggests (hosts also take the unique one), then the
    // registration; the bus handles one connection's messages in order.
    const std::string service =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(icon_.rid);
    // Both calls pass no callback, so their replies and errors, a missing watcher among them, are
    // dropped. cancel_ stops them if the icon goes first.
    g_dbus_connection_call(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", service.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), nullptr, nullptr);
    g_dbus_connection_call(bus_.get(), kWatcher, "/StatusNotifierWatcher", kWatcher,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), nullptr, nullptr);
  }

  // Each change raises the revision, which GetLayout reports back. Parent 0 tells the host that
  // the whole menu changed.
  void menu_changed() {
    ++revision_;
    tavro_dbusmenu_emit_layout_updated(menu_.get(), revision_, 0);
  }

  // A hidden icon stays registered, marked Passive, rather than leaving the bus.
  const char* status() const { return icon_.visible ? "Active" : "Passive"; }

  // The item's properties as the page's icon has them now.
  void sync_item() {
    TavroStatusNotifierItem* item = item_.get();
    const StaticContext& ctx = doc_.app.context();
    tavro_status_notifier_item_set_category(item, "ApplicationStatus");
    // An empty id or title falls back to the application's identifier or product name.
    tavro_status_notifier_item_set_id(item,
                                      icon_.id.empty() ? ctx.identifier.c_str() : icon_.id.c_str());
    tavro_status_notifier_item_set_title(
        item, icon_.title.empty() ? ctx.product_name.c_str() : icon_.title.c_str());
    tavro_status_notifier_item_set_status(item, status());
    tavro_status_notifier_item_set_window_id(item, 0);
    // Names are left empty throughout, so hosts draw the icon from the pixmaps alone.
    tavro_status_notifier_item_set_icon_name(item, "");
    tavro_status_notifier_item_set_icon_pixmap(item, pixmaps(icon_.icon));
    tavro_status_notifier_item_set_overlay_icon_name(item, "");
    tavro_status_notifier_item_set_overlay_icon_pixmap(item, pixmaps(nullptr));
    tavro_status_notifier_item_set_attention_icon_name(item, "");
    tavro_status_notifier_item_set_attention_icon_pixmap(item, pixmaps(nullptr));
    tavro_status_notifier_item_set_attention_movie_name(item, "");
    tavro_status_notifier_item_set_tool_tip(
        item, g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), icon_.tooltip.c_str(), ""));
    // ItemIsMenu is true only with a menu and show_menu_on_left_click; otherwise a left click
    // arrives as Activate and reaches the page.
    tavro_status_notifier_item_set_item_is_menu(
        item, icon_.menu != nullptr && icon_.show_menu_on_left_click);
    // "/" stands for no menu, and the menu skeleton then has no nodes to answer with.
    tavro_status_notifier_item_set_menu(item, icon_.menu != nullptr ? kMenuPath : "/");
  }

  // Menu items are named on the bus by their handle number; 0 is the root.
  static gint32 bus_id(const MenuNode& node) { return static_cast<gint32>(node.rid & 0x7FFFFFFF); }

  // Id 0 is the root. Other ids come from a depth-first, pre-order walk that returns the first
  // node whose masked rid matches, or null.
  std::shared_ptr<MenuNode> find(gint32 id) {
    if (icon_.menu == nullptr) return nullptr;
    if (id == 0) return icon_.menu;
    std::shared_ptr<MenuNode> found;
    // The lambda takes itself as self so it can recurse. Once found is set, every level of the
    // walk stops.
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
    // The root and containers are marked as having a submenu. The root carries only this property.
    if (root || node.is_container()) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    if (!root) {
      // An item is a separator by its kind or by its predefined action, and then it gets no label.
      if (node.type == MenuKind::separator || node.action == PredefinedAction::separator) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        g_variant_builder_add(&props, "{sv}", "label",
                              g_variant_new_string(menu_label(node.text).c_str()));
      }
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(node.enabled));
      if (node.type == MenuKind::check) {
        g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
        g_variant_builder_add(&props, "{sv}", "toggle-state",
                              g_variant_new_int32(node.checked ? 1 : 0));
      }
      // The PNG is encoded again on every call, so each GetLayout encodes every icon in the part
      // it returns.
      if (node.icon != nullptr) {
        const auto png = png_of(*node.icon);
        g_variant_builder_add(
            &props, "{sv}", "icon-data",
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png.data(), png.size(), 1));
      }
      if (node.keys) {
        GVariantBuilder keys;
        g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
        if (node.keys->control) g_variant_builder_add(&keys, "s", "Control");
        if (node.keys->alt) g_variant_builder_add(&keys, "s", "Alt");
        if (node.keys->shift) g_variant_builder_add(&keys, "s", "Shift");
        if (node.keys->super) g_variant_builder_add(&keys, "s", "Super");
        // The key comes after its modifiers: Control and Shift with "S" give [["Control", "Shift",
        // "S"]], a single combination.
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
    // depth -1 means unlimited, 0 means no children, and n means n levels. Depth 1 from the root
    // gives the root's items with empty child arrays. Only the root and containers list children.
    if (depth != 0 && (root || node.is_container())) {
      for (const auto& child : node.items) {
        g_variant_builder_add(&children, "v", layout(*child, false, depth < 0 ? -1 : depth - 1));
      }
    }
    // Passing &children ends that builder inside the new tuple. The root always goes out as id 0.
    return g_variant_new("(i@a{sv}av)", root ? 0 : bus_id(node), properties(node, root), &children);
  }

  // A click on an item: the same as in a pop-up.
  void clicked(gint32 id) {
    auto node = find(id);
    // The root, containers, disabled items and unknown ids are ignored.
    if (node == nullptr || id == 0 || node->is_container() || !node->enabled) return;
    // The kind is read before the outcome runs, since running it may change the node. A check item
    // then bumps the layout so the host redraws the checkmark.
    const bool check = node->type == MenuKind::check;
    doc_.page.run_menu_outcome(activate_menu_item(*node));
    if (check) menu_changed();
  }

  // Sends the page a "tray" event such as {"id": "main", "rid": 3, "type": "click", "x": 120, "y":
  // 8}.
  void click_event(std::string_view type, gint32 x, gint32 y) {
    doc_.page.emit_host_event(
        "tray", json{{"id", icon_.id}, {"rid", icon_.rid}, {"type", type}, {"x", x}, {"y", y}});
  }

  // ---- the methods, one handler each ----

  void connect_handlers() {
    // Every handler gets this as user data, which is what the destructor disconnects by.
    const auto on = [this](gpointer object, const char* signal, GCallback handler) {
      g_signal_connect(object, signal, handler, this);
    };
    on(item_.get(), "handle-activate", G_CALLBACK(&SniIcon::on_activate));
    on(item_.get(), "handle-secondary-activate", G_CALLBACK(&SniIcon::on_secondary_activate));
    on(item_.get(), "handle-context-menu", G_CALLBACK(&SniIcon::on_context_menu));
    on(item_.get(), "handle-scroll", G_CALLBACK(&SniIcon::on_scroll));
    on(menu_.get(), "handle-get-layout", G_CALLBACK(&SniIcon::on_get_layout));
    on(menu_.get(), "handle-get-group-properties", G_CALLBACK(&SniIcon::on_get_group_properties));
    on(menu_.get(), "handle-get-property", G_CALLBACK(&SniIcon::on_get_property));
    on(menu_.get(), "handle-event", G_CALLBACK(&SniIcon::on_event));
    on(menu_.get(), "handle-event-group", G_CALLBACK(&SniIcon::on_event_group));
    on(menu_.get(), "handle-about-to-show", G_CALLBACK(&SniIcon::on_about_to_show));
    on(menu_.get(), "handle-about-to-show-group", G_CALLBACK(&SniIcon::on_about_to_show_group));
  }

  // The page hears of clicks on the icon; the host shows the menu itself on ContextMenu.
  static gboolean on_activate(TavroStatusNotifierItem* item, GDBusMethodInvocation* call, gint x,
                              gint y, gpointer data) {
    // The call is answered before the page hears of the click, so a slow page handler does not
    // hold the bus reply.
    tavro_status_notifier_item_complete_activate(item, call);
    static_cast<SniIcon*>(data)->click_event("click", x, y);
    return TRUE;
  }

  static gboolean on_secondary_activate(TavroStatusNotifierItem* item, GDBusMethodInvocation* call,
                                        gint x, gint y, gpointer data) {
    tavro_status_notifier_item_complete_secondary_activate(item, call);
    static_cast<SniIcon*>(data)->click_event("middle_click", x, y);
    return TRUE;
  }

  // ContextMenu and Scroll are only acknowledged: the host opens the exported menu itself, and
  // scrolling does nothing.
  static gboolean on_context_menu(TavroStatusNotifierItem* item, GDBusMethodInvocation* call, gint,
                                  gint, gpointer) {
    tavro_status_notifier_item_complete_context_menu(item, call);
    return TRUE;
  }

  static gboolean on_scroll(TavroStatusNotifierItem* item, GDBusMethodInvocation* call, gint,
                            const char*, gpointer) {
    tavro_status_notifier_item_complete_scroll(item, call);
    return TRUE;
  }

  // An unknown parent id is answered with InvalidArgs. The requested property names are ignored,
  // so every property is sent.
  static gboolean on_get_layout(TavroDbusmenu* menu, GDBusMethodInvocation* call, gint parent,
                                gint depth, const gchar* const*, gpointer data) {
    auto* self = static_cast<SniIcon*>(data);
    auto node = self->find(parent);
    if (node == nullptr) {
      g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu item %d", parent);
      return TRUE;
    }
    tavro_dbusmenu_complete_get_layout(menu, call, self->revision_,
                                       self->layout(*node, parent == 0, depth));
    return TRUE;
  }

  static gboolean on_get_group_properties(TavroDbusmenu* menu, GDBusMethodInvocation* call,
                                          GVariant* ids, const gchar* const*, gpointer data) {
    auto* self = static_cast<SniIcon*>(data);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    // Unknown ids are skipped silently, unlike in GetProperty, so the reply may hold fewer entries
    // than asked.
    while (g_variant_iter_next(&iter, "i", &id)) {
      if (auto node = self->find(id)) {
        g_variant_builder_add(&out, "(i@a{sv})", id, self->properties(*node, id == 0));
      }
    }
    tavro_dbusmenu_complete_get_group_properties(menu, call, g_variant_builder_end(&out));
    return TRUE;
  }

  static gboolean on_get_property(TavroDbusmenu* menu, GDBusMethodInvocation* call, gint id,
                                  const char* name, gpointer data) {
    auto* self = static_cast<SniIcon*>(data);
    auto node = self->find(id);
    // All of the node's properties are built and then one is looked up. ref_sink makes the
    // floating dictionary owned so g_autoptr frees it.
    g_autoptr(GVariant) props = node != nullptr ? self->properties(*node, id == 0) : nullptr;
    if (props != nullptr) g_variant_ref_sink(props);
    GVariant* value = props != nullptr ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    // A name the node does not carry fails like an unknown item; for example, "toggle-state" on a
    // plain item.
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s on item %d", name, id);
      return TRUE;
    }
    tavro_dbusmenu_complete_get_property(menu, call, g_variant_new_variant(value));
    // g_variant_lookup_value returned a new reference, and the wrapper holds its own, so this one
    // is released.
    g_variant_unref(value);
    return TRUE;
  }

  static gboolean on_event(TavroDbusmenu* menu, GDBusMethodInvocation* call, gint id,
                           const char* event, GVariant*, guint, gpointer data) {
    auto* self = static_cast<SniIcon*>(data);
    if (self->find(id) == nullptr) {
      g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu item %d", id);
      return TRUE;
    }
    // Only "clicked" acts; other event names are acknowledged and nothing more.
    const bool clicked = std::string_view(event) == "clicked";
    tavro_dbusmenu_complete_event(menu, call);
    // After the reply: the page's handler may change or drop the menu.
    if (clicked) self->clicked(id);
    return TRUE;
  }

  static gboolean on_event_group(TavroDbusmenu* menu, GDBusMethodInvocation* call, GVariant* events,
                                 gpointer data) {
    auto* self = static_cast<SniIcon*>(data);
    std::vector<gint32> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    gint32 id = 0;
    const char* event = nullptr;
    // Unknown ids go back in the error array. Clicks are only collected here and run after the
    // reply, in the order they came.
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (self->find(id) == nullptr) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string_view(event) == "clicked") {
        clicked.push_back(id);
      }
    }
    tavro_dbusmenu_complete_event_group(menu, call, g_variant_builder_end(&errors));
    for (gint32 each : clicked) self->clicked(each);
    return TRUE;
  }

  static gboolean on_about_to_show(TavroDbusmenu* menu, GDBusMethodInvocation* call, gint,
                                   gpointer) {
    // The answer is always "no update needed": changes are announced through LayoutUpdated
    // instead.
    tavro_dbusmenu_complete_about_to_show(menu, call, FALSE);
    return TRUE;
  }

  static gboolean on_about_to_show_group(TavroDbusmenu* menu, GDBusMethodInvocation* call,
                                         GVariant*, gpointer) {
    // Both arrays are empty: no ids need an update and none were unknown.
    tavro_dbusmenu_complete_about_to_show_group(
        menu, call, g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0));
    return TRUE;
  }

  DocumentState& doc_;
  TrayIcon& icon_;
  Owned<TavroStatusNotifierItem> item_;
  Owned<TavroDbusmenu> menu_;
  Owned<GCancellable> cancel_;
  Owned<GDBusConnection> bus_;      // null until the bus has answered
  std::shared_ptr<SniIcon*> self_;  // the pending set-up's way back, gone with the icon
  // Starts at 1, and menu_changed raises it before each LayoutUpdated.
  guint32 revision_ = 1;
};

// Whether a tray host runs, asked on the process's shared session connection (open already:
// the one-instance check made it) instead of a connection of the icon's own.
std::expected<std::string, std::string> session_bus_with_tray() {
  g_autoptr(GError) error = nullptr;
  // Returns the session bus address for the icon's own connection; the shared connection is used
  // only for the watcher check.
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    return std::unexpected(std::string("no system tray is running: no session bus (") +
                           error->message + ")");
  }
  g_autoptr(GDBusConnection) shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (shared == nullptr) {
    return std::unexpected(
        std::string("no system tray is running: cannot reach the session bus (") + error->message +
        ")");
  }
  // Waits at most 2000 ms. A failed call leaves owned FALSE, which is reported the same way as no
  // tray host.
  g_autoptr(GVariant) has = g_dbus_connection_call_sync(
      shared, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, &error);
  gboolean owned = FALSE;
  if (has != nullptr) g_variant_get(has, "(b)", &owned);
  if (!owned) return std::unexpected(std::string(kNoSystemTray));
  return std::string(address);
}

}  // namespace

std::expected<std::unique_ptr<TrayShown>, std::string> SniTrayHost::show(TrayIcon& icon) {
  auto address = session_bus_with_tray();
  if (!address) return std::unexpected(address.error());
  // The icon is handed back before its connection exists. A later connection or export failure
  // only logs a warning.
  auto item = std::make_unique<SniIcon>(document_, icon);
  item->connect(*address);
  return std::unique_ptr<TrayShown>(std::move(item));
}

}  // namespace tavro::host::gtk
