/*
 * Makes the document's menus and tray host on first request and wires their callbacks into the
 * page document and the window. The two window hooks only look up the current document and act
 * when it exists and already has menus, so neither of them ever creates the menus.
 */
#include "host/win32/document_widgets.hpp"

#include "host/win32/tray_win32.hpp"

namespace tavro::host::win32 {
namespace {

// The menus' callbacks run in the page document, which outlives the menus it drops first.
MenuCallbacks menu_callbacks(Win32Document& doc) {
  return MenuCallbacks{
      .emit_menu_event =
          [&doc](const nlohmann::json& payload) { doc.page.run_menu_outcome(payload); },
      .run_predefined = [&doc](PredefinedAction action) { doc.page.run_menu_outcome(action); },
      .fit_webview = [&window = doc.window] { window.fit_webview(); },
      .fullscreen = [&window = doc.window] { return window.display().fullscreen(); },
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
            [&doc](const nlohmann::json& payload) { doc.page.emit_host_event("tray", payload); },
        .menu = menu_callbacks(doc),
    });
  }
  return *doc.tray;
}

void fit_menu_bar(Win32HostWindow& window) {
  Win32Document* doc = window.document.get();
  if (doc != nullptr && doc->menus) doc->menus->fit_to_mode();
}

bool take_menu_key(Win32HostWindow& window, const KeyChord& chord) {
  Win32Document* doc = window.document.get();
  // False when there is no document or no menu bar yet, so the key goes on to the page; the menus
  // are never made here.
  return doc != nullptr && doc->menus && doc->menus->on_accelerator(chord);
}

}  // namespace tavro::host::win32
