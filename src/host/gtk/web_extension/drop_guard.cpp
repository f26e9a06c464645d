// A link or text dragged from another program and dropped where the page has no drop zone is
// loaded by the engine in the top frame: the game would be gone, with no way back. In every
// frame, before the page's own scripts, a listener of our own takes every drag that is not over
// an editable field (dragover and drop cancelled, in the capture phase of the window): the page's
// handlers still get the drop (now also where they had not asked for it), an editable field still
// takes the text, and the engine never loads a dropped address. File drags never reach the
// engine (drop_events.cpp in the UI process).
//
// The listener lives in a script world of our own: the page cannot see or remove it, and the
// events are the same DOM events in both worlds.

#include "host/gtk/web_extension/drop_guard.hpp"

#include <webkit/webkit-web-process-extension.h>

namespace tavro::host::gtk {
namespace {

constexpr char kGuard[] = R"JS((() => {
  const editable = (node) => {
    for (let n = node; n; n = n.parentNode) {
      if (n.nodeType !== 1) continue;
      if (n.isContentEditable || n.localName === "textarea") return true;
      if (n.localName === "input") return !n.readOnly && !n.disabled;
    }
    return false;
  };
  for (const type of ["dragover", "drop"]) {
    window.addEventListener(type, (e) => { if (!editable(e.target)) e.preventDefault(); }, true);
  }
})();)JS";

WebKitScriptWorld* g_drop_world = nullptr;

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, g_drop_world);
  if (context == nullptr) return;
  g_autoptr(JSCValue) done = jsc_context_evaluate(context, kGuard, -1);
  jsc_context_clear_exception(context);
}

}  // namespace

void install_drop_guard() {
  g_drop_world = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace tavro::host::gtk
