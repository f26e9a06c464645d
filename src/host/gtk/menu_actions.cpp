// What an activated menu item does, for pop-ups, the menu bar and tray menus alike.

#include "host/gtk/menu_actions.hpp"

#include "host/gtk/page_events.hpp"

namespace tavro::host::gtk {
namespace {

// Runs one of the host's own menu actions. Editing commands go to the web view through WebKit, and
// window commands go to the GTK window of the same document.
void run_predefined(DocumentState& doc, PredefinedAction action) {
  GtkWindow* gw = doc.window.gtk_window();
  WebKitWebView* view = doc.window.web_view();
  // With either handle null, the action is dropped without effect.
  if (gw == nullptr || view == nullptr) return;
  auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(view, command); };
  switch (action) {
    // A separator carries no action, so activating it does nothing.
    case PredefinedAction::separator:
      break;
    case PredefinedAction::copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedAction::cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedAction::paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedAction::select_all:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedAction::undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedAction::redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedAction::minimize:
      gtk_window_minimize(gw);
      break;
    case PredefinedAction::maximize:
      // Maximize and fullscreen toggle: a window already in that state is restored, any other is
      // put into it.
      if (gtk_window_is_maximized(gw)) {
        gtk_window_unmaximize(gw);
      } else {
        gtk_window_maximize(gw);
      }
      break;
    case PredefinedAction::fullscreen:
      if (gtk_window_is_fullscreen(gw)) {
        gtk_window_unfullscreen(gw);
      } else {
        gtk_window_fullscreen(gw);
      }
      break;
    case PredefinedAction::close_window:
      gtk_window_close(gw);
      break;
    case PredefinedAction::quit:
      // The exit is only requested of the app, with status 0; it does not happen here.
      doc.app.request_exit(0);
      break;
    case PredefinedAction::about: {
      const StaticContext& ctx = doc.app.context();
      // Properties go as name/value pairs closed by nullptr, with the texts taken from the app's
      // static context.
      gtk_show_about_dialog(gw, "program-name", ctx.product_name.c_str(), "version",
                            ctx.version.c_str(), "comments", ctx.description.c_str(), nullptr);
      break;
    }
  }
}

}  // namespace

void run_menu_outcome(DocumentState& document,
                      const std::variant<PredefinedAction, nlohmann::json>& outcome) {
  // A predefined action runs in the host. Any other outcome is a JSON value, passed unchanged to
  // the page as the "menu" event.
  if (const auto* action = std::get_if<PredefinedAction>(&outcome)) {
    run_predefined(document, *action);
  } else {
    emit_host_event(document, "menu", std::get<nlohmann::json>(outcome));
  }
}

}  // namespace tavro::host::gtk
