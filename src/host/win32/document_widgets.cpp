#include "host/win32/document_widgets.hpp"

#include <optional>
#include <string>

#include "host/win32/tray_win32.hpp"

namespace tavro::host::win32 {
namespace {

// The engine has no editing commands of its own: the page's document runs them.
void edit(Win32HostWindow& window, std::string_view command) {
  if (!window.webview) return;
  const std::string script = "document.execCommand(\"" + std::string(command) + "\")";
  window.webview->ExecuteScript(widen(script).c_str(), nullptr);
}

void show_about(Win32HostWindow& window) {
  const StaticContext& context = window.app().context();
  const std::wstring title = widen(context.product_name);
  const std::wstring text =
      widen(context.product_name + " " + context.version + "\n\n" + context.description);
  ::MessageBoxW(window.hwnd(), text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

void run_predefined(Win32HostWindow& window, PredefinedAction action) {
  const HWND hwnd = window.hwnd();
  switch (action) {
    case PredefinedAction::separator:
      break;
    case PredefinedAction::copy:
      edit(window, "copy");
      break;
    case PredefinedAction::cut:
      edit(window, "cut");
      break;
    case PredefinedAction::paste:
      edit(window, "paste");
      break;
    case PredefinedAction::select_all:
      edit(window, "selectAll");
      break;
    case PredefinedAction::undo:
      edit(window, "undo");
      break;
    case PredefinedAction::redo:
      edit(window, "redo");
      break;
    case PredefinedAction::minimize:
      ::ShowWindow(hwnd, SW_MINIMIZE);
      break;
    case PredefinedAction::maximize:
      ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case PredefinedAction::fullscreen:
      (void)window.set_fullscreen_borderless(!window.display().fullscreen());
      break;
    case PredefinedAction::close_window:
      // Through WM_CLOSE, so that a page listening for close_requested is asked first.
      ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    case PredefinedAction::quit:
      window.app().request_exit(0);
      break;
    case PredefinedAction::about:
      show_about(window);
      break;
  }
}

MenuCallbacks menu_callbacks(Win32Document& doc) {
  Win32HostWindow& window = doc.window;
  return MenuCallbacks{
      .emit_menu_event =
          [&doc](const nlohmann::json& payload) { emit_host_event(doc, "menu", payload); },
      .run_predefined = [&window](PredefinedAction action) { run_predefined(window, action); },
      .fit_webview = [&window] { window.fit_webview(); },
      .fullscreen = [&window] { return window.display().fullscreen(); },
  };
}

}  // namespace

Win32Menus& document_menus(Win32Document& doc) {
  if (!doc.menus) doc.menus = make_win32_menus(doc.window.hwnd(), menu_callbacks(doc));
  return *doc.menus;
}

TrayHost& document_tray(Win32Document& doc) {
  if (!doc.tray) {
    doc.tray = make_win32_tray(TrayCallbacks{
        .emit_tray_event =
            [&doc](const nlohmann::json& payload) { emit_host_event(doc, "tray", payload); },
        .menu = menu_callbacks(doc),
    });
  }
  return *doc.tray;
}

void emit_host_event(Win32Document& doc, std::string_view event, const nlohmann::json& payload) {
  doc.events.emit(event, payload, std::nullopt);
  schedule_event_flush(doc);
}

void fit_menu_bar(Win32HostWindow& window) {
  Win32Document* doc = window.document.get();
  if (doc != nullptr && doc->menus) doc->menus->fit_to_mode();
}

bool take_menu_key(Win32HostWindow& window, const KeyChord& chord) {
  Win32Document* doc = window.document.get();
  return doc != nullptr && doc->menus && doc->menus->on_accelerator(chord);
}

}  // namespace tavro::host::win32
