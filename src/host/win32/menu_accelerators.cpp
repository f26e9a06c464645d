/*
 * Lets menu accelerators work while WebView2 holds the keyboard focus by hooking the controller's
 * accelerator-key event. Each key-down or system key-down becomes a chord carrying the modifiers
 * held at that moment. The chord is offered to take_key, and the key is marked handled only when
 * take_key takes it.
 */
#include "host/win32/menu_accelerators.hpp"

#include <utility>

#include "host/win32/com_handler.hpp"

namespace tavro::host::win32 {

EventRegistrationToken connect_menu_accelerators(ICoreWebView2Controller& controller,
                                                 std::function<bool(const KeyChord&)> take_key) {
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> handler;
  handler.Attach(make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      [take_key = std::move(take_key)](ICoreWebView2Controller*,
                                       ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        // If the kind or the key cannot be read, the key passes on untouched; returning S_OK still
        // lets the engine continue.
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) {
          return S_OK;
        }
        // Presses only (Alt held makes them "system" keys); releases and repeats' ups pass.
        const bool press = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                           kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        if (press && take_key(chord_now(key))) args->put_Handled(TRUE);
        return S_OK;
      }));
  EventRegistrationToken token{};
  // The token is what lets the caller remove this handler later.
  controller.add_AcceleratorKeyPressed(handler.Get(), &token);
  return token;
}

}  // namespace tavro::host::win32
