// The menu models shown with GTK: a GMenu model per menu, one action per item in the
// action group "tavromenu" on the window, pop-ups as a GtkPopoverMenu over the web view, the menu
// bar as a GtkPopoverMenuBar above it.

#include <map>
#include <string>
#include <utility>
#include <vector>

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

// GtkPopoverMenu on GTK 4.8 draws a menu item's icon only when the item has no text, so an item
// with both is a row of our own: the icon, the text and its accelerator, activating the item's
// action as a menu item would and closing its menu. The model holds a "custom" placeholder
// naming the row.
GtkWidget* icon_row(GdkTexture* icon, std::string_view text, const std::string& detailed_action,
                    const std::string& accel) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* image = gtk_image_new_from_paintable(GDK_PAINTABLE(icon));
  gtk_image_set_icon_size(GTK_IMAGE(image), GTK_ICON_SIZE_NORMAL);
  gtk_box_append(GTK_BOX(row), image);
  GtkWidget* name = gtk_label_new(std::string(text).c_str());  // no mnemonic: shown as written
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  gtk_widget_set_hexpand(name, TRUE);
  gtk_box_append(GTK_BOX(row), name);
  if (!accel.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    if (gtk_accelerator_parse(accel.c_str(), &key, &mods)) {
      g_autofree char* shown = gtk_accelerator_get_label(key, mods);
      GtkWidget* keys = gtk_label_new(shown);
      gtk_widget_add_css_class(keys, "dim-label");
      gtk_box_append(GTK_BOX(row), keys);
    }
  }
  GtkWidget* button = gtk_button_new();
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  gtk_button_set_child(GTK_BUTTON(button), row);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), detailed_action.c_str());
  // After the action has run (the button's own handler comes first): the menu goes, as it does
  // for its other items.
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkWidget* b, gpointer) {
                     if (GtkWidget* menu = gtk_widget_get_ancestor(b, GTK_TYPE_POPOVER)) {
                       gtk_popover_popdown(GTK_POPOVER(menu));
                     }
                   }),
                   nullptr);
  return GTK_WIDGET(g_object_ref_sink(button));
}

// A fullscreen game has the whole screen: the bar shows only while the window is not fullscreen.
// Its accelerators still work.
void hide_in_fullscreen(GtkWidget* bar, GtkWindow* window) {
  g_object_bind_property(
      window, "fullscreened", bar, "visible",
      static_cast<GBindingFlags>(G_BINDING_SYNC_CREATE | G_BINDING_INVERT_BOOLEAN));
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
      // Hidden while open, the pop-up leaves the window's focus on one of its items, and the
      // window's hold on that item keeps the whole pop-up alive: the focus goes back first.
      GtkWindow* gw = doc_.window.gtk_window();
      GtkWidget* focus = gw != nullptr ? gtk_window_get_focus(gw) : nullptr;
      if (focus != nullptr && gtk_widget_is_ancestor(focus, popover_)) {
        auto* view = GTK_WIDGET(doc_.window.web_view());
        if (view == nullptr || !gtk_widget_grab_focus(view)) gtk_window_set_focus(gw, nullptr);
      }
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
    popup_places_.clear();
    g_autoptr(GMenuModel) model = build(*menu, nullptr, &popup_places_);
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
    attach_rows(popover_);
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

  void changed(const MenuNode& node, MenuChange what) override {
    if (doc_.window.gtk_window() == nullptr) return;
    const bool popup_open =
        popover_ != nullptr && popup_menu_ != nullptr && gtk_widget_get_visible(popover_) != FALSE;
    switch (what) {
      case MenuChange::enabled:
      case MenuChange::checked:
        // The item's action carries both, for every menu showing it.
        refresh_action(node);
        return;
      case MenuChange::text:
      case MenuChange::icon:
        // That one entry, wherever it stands; its models tell the widgets showing them.
        relabel(bar_places_, node);
        if (popup_open) relabel(popup_places_, node);
        return;
      case MenuChange::items:
      case MenuChange::accelerator:  // the bar's shortcuts are made with its model
        break;
    }
    if (bar_ != nullptr && bar_->contains(&node)) show_bar();
    if (popup_open && popup_menu_->contains(&node)) {
      popup_places_.clear();
      g_autoptr(GMenuModel) model = build(*popup_menu_, nullptr, &popup_places_);
      gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(popover_), model);
      attach_rows(popover_);
    }
  }

  PopupFacts popup_facts() const override {
    GtkWindow* gw = doc_.window.gtk_window();
    return PopupFacts{gw != nullptr && gtk_window_is_active(gw) != FALSE, doc_.window.last_input()};
  }

 private:
  // Where a node's entry stands in the models of one surface: in which section, at which index.
  struct Place {
    GObjectPtr<GMenu> section;
    int index = 0;
  };
  using Places = std::map<const MenuNode*, std::vector<Place>>;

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
      bar_places_.clear();
      if (bar_widget_ != nullptr) gtk_box_remove(GTK_BOX(box), bar_widget_);
      g_clear_object(&bar_widget_);
      return;
    }
    // The bar's accelerators work while the window has focus, before the page sees the keys.
    shortcuts_ = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(shortcuts_, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts_),
                                      GTK_SHORTCUT_SCOPE_GLOBAL);
    bar_places_.clear();
    g_autoptr(GMenuModel) model = build(*bar_, GTK_SHORTCUT_CONTROLLER(shortcuts_), &bar_places_);
    gtk_widget_add_controller(GTK_WIDGET(gw), shortcuts_);
    if (bar_widget_ == nullptr) {
      bar_widget_ = GTK_WIDGET(g_object_ref_sink(gtk_popover_menu_bar_new_from_model(model)));
      gtk_box_prepend(GTK_BOX(box), bar_widget_);
      hide_in_fullscreen(bar_widget_, gw);
    } else {
      gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(bar_widget_), model);
    }
    attach_rows(bar_widget_);
  }

  // The entry of `node` made anew in each of its places: the same link, action and accelerator,
  // its text and icon as they are now.
  static void relabel(const Places& places, const MenuNode& node) {
    const auto found = places.find(&node);
    if (found == places.end()) return;
    for (const Place& place : found->second) {
      GMenuModel* model = G_MENU_MODEL(place.section.get());
      g_autoptr(GMenuItem) item = g_menu_item_new_from_model(model, place.index);
      g_menu_item_set_label(item, label(node.text).c_str());
      if (!node.is_container()) {
        g_autoptr(GdkTexture) texture = node.icon != nullptr ? texture_of(*node.icon) : nullptr;
        g_menu_item_set_icon(item, texture != nullptr ? G_ICON(texture) : nullptr);
      }
      g_menu_remove(place.section.get(), place.index);
      g_menu_insert_item(place.section.get(), place.index, item);
    }
  }

  // An item's action, where one was made, set to the node's state.
  void refresh_action(const MenuNode& node) {
    const std::string name = "n" + std::to_string(node.rid);
    GAction* found = g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), name.c_str());
    if (found == nullptr) return;
    g_simple_action_set_enabled(G_SIMPLE_ACTION(found), node.enabled);
    if (node.type == MenuKind::check) {
      g_simple_action_set_state(G_SIMPLE_ACTION(found), g_variant_new_boolean(node.checked));
    }
  }

  // The model of a container; every item's action is made or brought up to date on the way, and
  // each entry's place noted in `places`.
  GMenuModel* build(const MenuNode& container, GtkShortcutController* shortcuts, Places* places) {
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
      (*places)[node.get()].push_back(Place{adopt(G_MENU(g_object_ref(section.get()))),
                                            g_menu_model_get_n_items(G_MENU_MODEL(section.get()))});
      if (node->is_container()) {
        g_autoptr(GMenuModel) sub = build(*node, shortcuts, places);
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
        const std::string id = "row" + std::to_string(rows_.size());
        g_menu_item_set_attribute(item, "custom", "s", id.c_str());
        const std::string accel = node->keys ? gtk_accelerator(*node->keys) : std::string();
        rows_.emplace_back(id, adopt(icon_row(texture, node->text, detailed, accel)));
      }
      g_menu_append_item(section.get(), item);
    }
    close_section();
    return G_MENU_MODEL(menu);
  }

  // Puts the rows made by the last build into their placeholders in `menu` (a GtkPopoverMenu or a
  // GtkPopoverMenuBar, just given that model).
  void attach_rows(GtkWidget* menu) {
    for (auto& [id, row] : rows_) {
      if (GTK_IS_POPOVER_MENU_BAR(menu)) {
        gtk_popover_menu_bar_add_child(GTK_POPOVER_MENU_BAR(menu), row.get(), id.c_str());
      } else {
        gtk_popover_menu_add_child(GTK_POPOVER_MENU(menu), row.get(), id.c_str());
      }
    }
    rows_.clear();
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
  Places popup_places_;
  std::shared_ptr<MenuNode> bar_;
  Places bar_places_;
  GtkWidget* bar_widget_ = nullptr;
  GtkEventController* shortcuts_ = nullptr;
  gulong destroy_handler_ = 0;
  // The icon rows a build made, until attach_rows places them.
  std::vector<std::pair<std::string, GObjectPtr<GtkWidget>>> rows_;
};

}  // namespace

std::unique_ptr<MenuHost> make_gtk_menus(DocumentState& doc) {
  return std::make_unique<GtkMenus>(doc);
}

}  // namespace tavro::host::gtk
