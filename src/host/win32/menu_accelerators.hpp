#pragma once
// The menu bar's accelerator keys under WebView2. The engine has the keyboard focus and takes
// the keys before the window procedure could see them; it offers each to the host first
// through the controller's AcceleratorKeyPressed event. The caller passes the controller and
// `take_key`, which is asked with each key pressed (and the modifiers held) and answers whether
// a menu item took it: typically [&doc](const KeyChord& k) { return doc.menus().on_accelerator(k);
// } for the document shown at that moment. A key taken is marked handled: the page never sees it.
// The handler stays until the controller is closed, or until the caller removes it with the token
// returned.

#include <functional>

#include "host/win32/menu_win32.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {

EventRegistrationToken connect_menu_accelerators(ICoreWebView2Controller& controller,
                                                 std::function<bool(const KeyChord&)> take_key);

}  // namespace tavro::host::win32
