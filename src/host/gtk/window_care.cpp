/*
 * Watches one game window's web view and passes the engine's events to PageCare, which decides
 * what the view loads next: a committed address, a failed load (sorted into a LoadError), a
 * stopped web process or the network coming back may each give an address that is then loaded. The
 * engine's context menu is trimmed through kept_menu_entries, with each engine item first mapped
 * to a MenuEntry. The window also gets its background colour, and GTK's Inspector and element
 * fullscreen are held back. look_after_window ties a WindowCare to the view's object data, so the
 * view owns it and deletes it.
 */
#include "host/gtk/window_care.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "host/common/context_menu.hpp"
#include "host/common/page_care.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/gtk_app.hpp"

namespace tavro::host::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// ---- the engine's load errors ----------------------------------------------------------------

// The engine passes the network library's own error through (GResolver, GIO, GTLS) where it has
// one, and its own domain otherwise. Code -1: every code of the domain.
struct ErrorCase {
  // A function rather than a GQuark: quarks are registered at run time, so the constant table can
  // only name each domain by the function that returns it.
  GQuark (*domain)();
  // -1 matches every code of the domain.
  int code;
  LoadError kind;
};

// WEBKIT_NETWORK_ERROR and its siblings are macros that expand to calls, so these wrappers give
// the table a function to point at.
GQuark network_domain() {
  return WEBKIT_NETWORK_ERROR;
}
GQuark policy_domain() {
  return WEBKIT_POLICY_ERROR;
}
GQuark download_domain() {
  return WEBKIT_DOWNLOAD_ERROR;
}

// The first matching row wins, so each specific code must come before the -1 row of its domain.
// For example, G_IO_ERROR_TIMED_OUT stops at its own row as timed_out, while G_IO_ERROR_NOT_FOUND
// reaches the g_io_error_quark -1 row as other_network.
const std::array kErrorCases{
    ErrorCase{g_resolver_error_quark, -1, LoadError::host_not_found},
    ErrorCase{g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED, LoadError::connection_refused},
    ErrorCase{g_io_error_quark, G_IO_ERROR_TIMED_OUT, LoadError::timed_out},
    ErrorCase{g_io_error_quark, G_IO_ERROR_NETWORK_UNREACHABLE, LoadError::offline},
    ErrorCase{g_io_error_quark, G_IO_ERROR_HOST_UNREACHABLE, LoadError::offline},
    ErrorCase{g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED, LoadError::connection_lost},
    ErrorCase{g_io_error_quark, G_IO_ERROR_CANCELLED, LoadError::cancelled},
    ErrorCase{g_io_error_quark, -1, LoadError::other_network},
    ErrorCase{g_tls_error_quark, -1, LoadError::insecure},
    ErrorCase{network_domain, WEBKIT_NETWORK_ERROR_CANCELLED, LoadError::cancelled},
    ErrorCase{network_domain, -1, LoadError::other_network},
    ErrorCase{policy_domain, -1, LoadError::not_network},
    ErrorCase{download_domain, -1, LoadError::not_network},
};

// A null error, or one from a domain that is not in the table, counts as other_network.
LoadError classify(const GError* error) {
  if (error == nullptr) return LoadError::other_network;
  for (const ErrorCase& c : kErrorCases) {
    if (error->domain == c.domain() && (c.code == -1 || error->code == c.code)) return c.kind;
  }
  return LoadError::other_network;
}

// ---- the engine's menu entries ---------------------------------------------------------------

struct ActionCase {
  WebKitContextMenuAction action;
  MenuEntry entry;
};

// Any stock action not listed here, including that of an application's own items, maps to
// MenuEntry::other.
const std::array kActionCases{
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, MenuEntry::navigation},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, MenuEntry::navigation},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_STOP, MenuEntry::navigation},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_RELOAD, MenuEntry::navigation},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_COPY, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_CUT, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_PASTE, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_DELETE, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_UNICODE, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, MenuEntry::editing},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, MenuEntry::spelling},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, MenuEntry::spelling},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, MenuEntry::spelling},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, MenuEntry::spelling},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, MenuEntry::spelling},
    ActionCase{WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, MenuEntry::inspect},
};

// Separators are recognised before the stock action is looked up.
MenuEntry entry_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuEntry::separator;
  const auto action = webkit_context_menu_item_get_stock_action(item);
  const auto* it = std::ranges::find(kActionCases, action, &ActionCase::action);
  return it != kActionCases.end() ? it->entry : MenuEntry::other;
}

// ---- one window ------------------------------------------------------------------------------

// The shell's own pages: what their addresses start with, and the origin their paths go after.
std::string shell_prefix() {
  return std::string(kPageScheme) + ":";
}
std::string page_origin() {
  return std::string(kPageScheme) + "://localhost";
}

class WindowCare {
 public:
  WindowCare(WebKitWebView* view, const WindowRules& rules, std::string start)
      : view_(view), page_(rules, std::move(start), shell_prefix(), page_origin()), rules_(rules) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    // The default monitor is shared by the whole process and outlives this window. The destructor
    // therefore disconnects from it, since a later network-changed would otherwise call a deleted
    // WindowCare.
    network_ = adopt(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default())));
    g_signal_connect(network_.get(), "network-changed", G_CALLBACK(on_network_changed), this);
  }
  ~WindowCare() { g_signal_handlers_disconnect_by_data(network_.get(), this); }
  WindowCare(const WindowCare&) = delete;
  WindowCare& operator=(const WindowCare&) = delete;

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WindowCare*>(data);
    // Only a commit is reported: at that point webkit_web_view_get_uri is the address the view now
    // shows, and a null address is passed as nullopt.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    self->page_.committed(uri != nullptr ? std::optional<std::string_view>(uri) : std::nullopt,
                          Clock::now());
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer data) {
    auto* self = static_cast<WindowCare*>(data);
    // A null address or error is passed as an empty string, so PageCare always gets text.
    return self->offer_unreachable_page(LoadFailure{classify(error), uri != nullptr ? uri : "",
                                                    error != nullptr ? error->message : ""});
  }

  static gboolean on_tls_failed(WebKitWebView*, const char* uri, GTlsCertificate*,
                                GTlsCertificateFlags, gpointer data) {
    // Handled here, the load ends without the engine's own error page; not handled, the plain
    // load-failed follows. Either way nothing offers to go on insecurely.
    auto* self = static_cast<WindowCare*>(data);
    return self->offer_unreachable_page(LoadFailure{LoadError::insecure, uri != nullptr ? uri : "",
                                                    "TLS certificate not accepted"});
  }

  // Returning TRUE tells the engine the failure is handled, so it shows no error page of its own.
  // FALSE lets it go on as usual when PageCare offers no page.
  gboolean offer_unreachable_page(const LoadFailure& failure) {
    const auto page = page_.load_failed(failure);
    if (!page) return FALSE;
    webkit_web_view_load_uri(view_, page->c_str());
    return TRUE;
  }

  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* self = static_cast<WindowCare*>(data);
    // Any other reason, such as a stop asked for through the API, leaves stop empty for PageCare
    // to judge.
    std::optional<StopReason> stop;
    if (reason == WEBKIT_WEB_PROCESS_CRASHED) stop = StopReason::crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) stop = StopReason::exceeded_memory;
    if (const auto next = self->page_.stopped(stop, Clock::now())) {
      webkit_web_view_load_uri(view, next->c_str());
    }
  }

  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu,
                                  WebKitHitTestResult* hit, gpointer data) {
    const MenuSpot spot{.editable = webkit_hit_test_result_context_is_editable(hit) != FALSE,
                        .selection = webkit_hit_test_result_context_is_selection(hit) != FALSE};
    const bool devtools =
        webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)) != FALSE;
    // items and entries run in parallel, index for index. Removal waits until the walk is over,
    // because removing an item from the menu during the walk would change the list that l steps
    // through.
    std::vector<WebKitContextMenuItem*> items;
    std::vector<MenuEntry> entries;
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
      items.push_back(static_cast<WebKitContextMenuItem*>(l->data));
      entries.push_back(entry_of(items.back()));
    }
    const auto kept =
        kept_menu_entries(entries, spot, devtools, static_cast<WindowCare*>(data)->rules_);
    // kept is read index by index against items, so it is expected to hold one flag per engine
    // item.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!kept[i]) webkit_context_menu_remove(menu, items[i]);
    }
    // TRUE: no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  // Only the network coming back matters. Whether a load is already under way is passed along so
  // that PageCare can decide whether to retry.
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<WindowCare*>(data);
    if (!available) return;
    if (const auto retry = self->page_.network_back(webkit_web_view_is_loading(self->view_))) {
      webkit_web_view_load_uri(self->view_, retry->c_str());
    }
  }

  WebKitWebView* view_;
  PageCare page_;
  const WindowRules& rules_;  // the application's, which outlives every window
  GObjectPtr<GNetworkMonitor> network_;
};

void set_background(GtkWindow* window, WebKitWebView* view, const std::string& background) {
  // An empty background leaves both the engine's and GTK's defaults in place.
  if (background.empty()) return;
  GdkRGBA colour{};
  gdk_rgba_parse(&colour, background.c_str());
  webkit_web_view_set_background_color(view, &colour);
  // GTK paints the window's own background before the web view has a frame.
  static GtkCssProvider* provider = [&] {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window.tavro-game { background-color: " + background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1);
    return css;
  }();
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)),
                                             GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The class limits the CSS rule to windows set up here.
  gtk_widget_add_css_class(GTK_WIDGET(window), "tavro-game");
}

// GTK's own Inspector (Ctrl+Shift+I, Ctrl+Shift+D) shows and edits any widget and its styles; its
// key binding follows a desktop setting that is on unless someone turned it off (and on with no
// settings backend at all). A player's window offers it only with the developer tools: the
// binding's signal stops here before GTK's handler sees it.
void keep_inspector_to_developers(GtkWindow* window, bool developer_tools) {
  // With developer tools on, nothing is connected and GTK's binding works as usual.
  if (developer_tools) return;
  g_signal_connect(window, "enable-debugging",
                   G_CALLBACK(+[](GtkWindow* w, gboolean, gpointer) -> gboolean {
                     // Stopping the emission keeps GTK's class handler, which would open the
                     // Inspector, from running.
                     g_signal_stop_emission_by_name(w, "enable-debugging");
                     return FALSE;
                   }),
                   nullptr);
}

// An element's requestFullscreen() fills the web view, never the screen: the display mode is the
// player's setting, changed only through save_settings. Handled here, the engine leaves the window
// as it is and lays the element over the whole view.
void keep_element_fullscreen_in_view(WebKitWebView* view) {
  // The unary plus turns the capture-less lambda into a plain function pointer, which G_CALLBACK
  // needs. Returning TRUE marks the request as handled.
  const auto handled = +[](WebKitWebView*, gpointer) -> gboolean { return TRUE; };
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(handled), nullptr);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(handled), nullptr);
}

}  // namespace

void look_after_window(GtkWindow* window, WebKitWebView* view, const WindowRules& rules,
                       std::string start_address) {
  set_background(window, view, rules.background);
  keep_inspector_to_developers(window, rules.developer_tools);
  keep_element_fullscreen_in_view(view);
  // Developer extras are only ever switched on here, never off, so a view that was set up with
  // them keeps them.
  if (rules.developer_tools) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  }
  // The view's object data owns the care, and the destroy notify deletes it with the view. Setting
  // the same key again would delete the earlier WindowCare.
  auto* care = new WindowCare(view, rules, std::move(start_address));
  g_object_set_data_full(G_OBJECT(view), "tavro-window-care", care,
                         [](gpointer p) { delete static_cast<WindowCare*>(p); });
}

}  // namespace tavro::host::gtk
