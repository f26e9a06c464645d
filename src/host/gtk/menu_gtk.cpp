// The menu models shown with GTK: a GMenu model per menu, one action per item in the
// action group "tavromenu" on the window, pop-ups as a GtkPopoverMenu over the web view, the menu
// bar as a GtkPopoverMenuBar above it.

#include <map>
#include <string>

#include "host/gtk/document_state.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/host_engine.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

constexpr char kGroup[] = "tavromenu";
constexpr char kFrameKey[] = "tavro-frame";

// Popovers need a parent that lays them out: the web view moves into a vertical box (which
// also takes the menu bar) the first time a menu is shown. The box stays for the window's life.
GtkWidget* frame_box(GtkHostWindow& w) {
  GtkWidget* view = GTK_WIDGET(w.web_view());
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (parent != nullptr && g_object_get_data(G_OBJECT(parent), kFrameKey) != nullptr) return parent;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data(G_OBJECT(box), kFrameKey, box);
  {
    const GObjectPtr<GtkWidget> keep = adopt(GTK_WIDGET(g_object_ref(view)));  // while unparented
    gtk_window_set_child(w.gtk_window(), nullptr);
    gtk_widget_set_hexpand(view, TRUE);
    gtk_widget_set_vexpand(view, TRUE);
    gtk_box_append(GTK_BOX(box), view);
    gtk_window_set_child(w.gtk_window(), box);
  }
  gtk_widget_grab_focus(view);
  return box;
}

// GTK's spelling of a key combination ("<Control><Shift>q").
std::string gtk_accelerator(const Accelerator& a) {
  static const std::map<std::string, std::string, std::less<>> kKeys = {
      {"Enter", "Return"},   {"Space", "space"},        {"Backspace", "BackSpace"},
      {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"}, {"Plus", "plus"},
      {"Minus", "minus"},    {"Comma", "comma"},        {"Period", "period"},
  };
  std::string out;
  if (a.control) out += "<Control>";
  if (a.shift) out += "<Shift>";
  if (a.alt) out += "<Alt>";
  if (a.super) out += "<Super>";
  if (auto it = kKeys.find(a.key); it != kKeys.end()) {
    out += it->second;
  } else if (a.key.size() == 1) {
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(a.key[0])));
  } else {
    out += a.key;
  }
  return out;
}

// Menu labels read '_' as a mnemonic mark: the page's text is shown as written.
std::string label(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

class GtkMenus final : public MenuHost {
 public:
  explicit GtkMenus(DocumentState& doc) : doc_(doc), actions_(g_simple_action_group_new()) {
    GtkWindow* gw = doc_.window.gtk_window();
    gtk_widget_insert_action_group(GTK_WIDGET(gw), kGroup, G_ACTION_GROUP(actions_.get()));
    // An open pop-up must be gone before its window is: a popover with a grab that outlives its
    // surface asks for the pointer on a dead surface.
    destroy_handler_ = g_signal_connect(gw, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                          static_cast<GtkMenus*>(data)->drop_popup();
                                        }),
                                        this);
  }

  void drop_popup() {
    if (popover_ != nullptr && gtk_widget_get_parent(popover_) != nullptr) {
      gtk_popover_popdown(GTK_POPOVER(popover_));
      gtk_widget_unparent(popover_);
    }
  }

  ~GtkMenus() override {
    // After the window is gone (the state goes with the web view, at its finalisation) its
    // widgets are too: only our own references are left to drop.
    if (GtkWindow* gw = doc_.window.gtk_window()) {
      g_signal_handler_disconnect(gw, destroy_handler_);
      drop_popup();
      if (GtkWidget* box = bar_widget_ != nullptr ? gtk_widget_get_parent(bar_widget_) : nullptr) {
        gtk_box_remove(GTK_BOX(box), bar_widget_);
      }
      if (shortcuts_ != nullptr) gtk_widget_remove_controller(GTK_WIDGET(gw), shortcuts_);
      gtk_widget_insert_action_group(GTK_WIDGET(gw), kGroup, nullptr);
    }
    g_clear_object(&popover_);
    g_clear_object(&bar_widget_);
  }

  std::expected<void, std::string> popup(std::shared_ptr<MenuNode> menu,
                                         std::optional<std::pair<double, double>> at) override {
    if (doc_.window.gtk_window() == nullptr) return std::unexpected(std::string(kLoopGone));
    GtkWidget* box = frame_box(doc_.window);
    GtkWidget* view = GTK_WIDGET(doc_.window.web_view());
    popup_menu_ = menu;
    g_autoptr(GMenuModel) model = build(*menu);
    if (popover_ == nullptr) {
      // Our own reference as well as the parent's: the destructor may run after the window's.
      popover_ = GTK_WIDGET(g_object_ref_sink(gtk_popover_menu_new_from_model(model)));
      gtk_widget_set_parent(popover_, box);
      gtk_popover_set_has_arrow(GTK_POPOVER(popover_), FALSE);
      gtk_widget_set_halign(popover_, GTK_ALIGN_START);
      gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_BOTTOM);
    } else {
      gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(popover_), model);
    }
    graphene_point_t point{};
    if (at) {
      point = graphene_point_t{static_cast<float>(at->first), static_cast<float>(at->second)};
    } else if (auto pointer = pointer_in(view)) {
      point = *pointer;
    }
    // Into the box's coordinates, where the popover points.
    graphene_point_t in_box{};
    if (!gtk_widget_compute_point(view, box, &point, &in_box)) in_box = point;
    const GdkRectangle rect{static_cast<int>(in_box.x), static_cast<int>(in_box.y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover_), &rect);
    gtk_popover_popup(GTK_POPOVER(popover_));
    return {};
  }

  std::expected<void, std::string> set_menu_bar(std::shared_ptr<MenuNode> menu) override {
    if (doc_.window.gtk_window() == nullptr) return std::unexpected(std::string(kLoopGone));
    bar_ = std::move(menu);
    show_bar();
    return {};
  }

  void changed() override {
    if (doc_.window.gtk_window() == nullptr) return;
    if (bar_ != nullptr) show_bar();
    if (popover_ != nullptr && popup_menu_ != nullptr &&
        gtk_widget_get_visible(popover_) != FALSE) {
      g_autoptr(GMenuModel) model = build(*popup_menu_);
      gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(popover_), model);
    }
  }

 private:
  // The pointer over the web view, in its coordinates; nullopt when it is elsewhere.
  static std::optional<graphene_point_t> pointer_in(GtkWidget* view) {
    GtkNative* native = gtk_widget_get_native(view);
    GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
    if (surface == nullptr) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_surface_get_display(surface));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0;
    double y = 0;
    if (pointer == nullptr || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) {
      return std::nullopt;
    }
    // Surface coordinates include the native's own offset (its CSS shadow, none here).
    double nx = 0;
    double ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    const graphene_point_t in_native{static_cast<float>(x - nx), static_cast<float>(y - ny)};
    graphene_point_t out{};
    if (!gtk_widget_compute_point(GTK_WIDGET(native), view, &in_native, &out)) return std::nullopt;
    return out;
  }

  void show_bar() {
    GtkWidget* box = frame_box(doc_.window);
    GtkWindow* gw = doc_.window.gtk_window();
    if (shortcuts_ != nullptr) {
      gtk_widget_remove_controller(GTK_WIDGET(gw), shortcuts_);
      shortcuts_ = nullptr;
    }
    if (bar_ == nullptr) {
      if (bar_widget_ != nullptr) gtk_box_remove(GTK_BOX(box), bar_widget_);
      g_clear_object(&bar_widget_);
      return;
    }
    // The bar's accelerators work while the window has focus, before the page sees the keys.
    shortcuts_ = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(shortcuts_, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts_),
                                      GTK_SHORTCUT_SCOPE_GLOBAL);
    g_autoptr(GMenuModel) model = build(*bar_, GTK_SHORTCUT_CONTROLLER(shortcuts_));
    gtk_widget_add_controller(GTK_WIDGET(gw), shortcuts_);
    if (bar_widget_ == nullptr) {
      bar_widget_ = GTK_WIDGET(g_object_ref_sink(gtk_popover_menu_bar_new_from_model(model)));
      gtk_box_prepend(GTK_BOX(box), bar_widget_);
    } else {
      gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(bar_widget_), model);
    }
  }

  // The model of a container; every item's action is made or brought up to date on the way.
  GMenuModel* build(const MenuNode& container, GtkShortcutController* shortcuts = nullptr) {
    GMenu* menu = g_menu_new();
    GObjectPtr<GMenu> section = adopt(g_menu_new());
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
      }
      section = adopt(g_menu_new());
    };
    for (const auto& node : container.items) {
      if (node->type == MenuKind::separator || node->action == PredefinedAction::separator) {
        close_section();
        continue;
      }
      if (node->is_container()) {
        g_autoptr(GMenuModel) sub = build(*node, shortcuts);
        g_autoptr(GMenuItem) item = g_menu_item_new_submenu(label(node->text).c_str(), sub);
        g_menu_append_item(section.get(), item);
        continue;
      }
      const std::string action = "n" + std::to_string(node->rid);
      update_action(action, node);
      const std::string detailed = std::string(kGroup) + "." + action;
      g_autoptr(GMenuItem) item = g_menu_item_new(label(node->text).c_str(), detailed.c_str());
      if (node->keys) {
        const std::string accel = gtk_accelerator(*node->keys);
        g_menu_item_set_attribute(item, "accel", "s", accel.c_str());
        if (shortcuts != nullptr) {
          gtk_shortcut_controller_add_shortcut(
              shortcuts, gtk_shortcut_new(gtk_shortcut_trigger_parse_string(accel.c_str()),
                                          gtk_named_action_new(detailed.c_str())));
        }
      }
      if (node->icon != nullptr) {
        g_autoptr(GdkTexture) texture = texture_of(*node->icon);
        g_menu_item_set_icon(item, G_ICON(texture));
      }
      g_menu_append_item(section.get(), item);
    }
    close_section();
    return G_MENU_MODEL(menu);
  }

  static GdkTexture* texture_of(const Image& image) {
    g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    return gdk_memory_texture_new(static_cast<int>(image.width), static_cast<int>(image.height),
                                  GDK_MEMORY_R8G8B8A8, bytes, image.width * 4);
  }

  void update_action(const std::string& name, const std::shared_ptr<MenuNode>& node) {
    GAction* existing = g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), name.c_str());
    GSimpleAction* action = existing != nullptr ? G_SIMPLE_ACTION(existing) : nullptr;
    if (action == nullptr) {
      GObjectPtr<GSimpleAction> made =
          adopt(node->type == MenuKind::check
                    ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                                   g_variant_new_boolean(node->checked))
                    : g_simple_action_new(name.c_str(), nullptr));
      action = made.get();
      auto* slot = new Slot{this, node};
      g_signal_connect_data(
          action, "activate", G_CALLBACK(on_activate), slot,
          [](gpointer p, GClosure*) { delete static_cast<Slot*>(p); }, G_CONNECT_DEFAULT);
      g_action_map_add_action(G_ACTION_MAP(actions_.get()),
                              G_ACTION(action));  // the group keeps it
    }
    g_simple_action_set_enabled(action, node->enabled);
    if (node->type == MenuKind::check) {
      g_simple_action_set_state(action, g_variant_new_boolean(node->checked));
    }
  }

  struct Slot {
    GtkMenus* self;
    std::weak_ptr<MenuNode> node;
  };

  static void on_activate(GSimpleAction* action, GVariant*, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    auto node = slot->node.lock();
    if (node == nullptr) return;
    slot->self->activate(action, *node);
  }

  void activate(GSimpleAction* action, MenuNode& node) {
    auto outcome = activate_menu_item(node);
    if (node.type == MenuKind::check) {
      g_simple_action_set_state(action, g_variant_new_boolean(node.checked));
    }
    doc_.page.run_menu_outcome(outcome);
  }

  DocumentState& doc_;
  GObjectPtr<GSimpleActionGroup> actions_;
  GtkWidget* popover_ = nullptr;
  std::shared_ptr<MenuNode> popup_menu_;
  std::shared_ptr<MenuNode> bar_;
  GtkWidget* bar_widget_ = nullptr;
  GtkEventController* shortcuts_ = nullptr;
  gulong destroy_handler_ = 0;
};

}  // namespace

std::unique_ptr<MenuHost> make_gtk_menus(DocumentState& doc) {
  return std::make_unique<GtkMenus>(doc);
}

}  // namespace tavro::host::gtk
