// Host events in the web process (see NOTES.md, "Events").
//
// listen and deliver come from the shared events script (host/scripts/page_events.js), evaluated
// when the document's window object is cleared, before any page script runs. The UI process sends
// deliveries as user messages of the page; each batch goes to the top document's deliver function.

#include "host/gtk/web_extension/page_events_ext.hpp"

#include <cstring>

#include "host/gtk/web_extension/event_messages.hpp"
#include "host/scripts/page_scripts.hpp"

namespace tavro::host::gtk {
namespace {

constexpr char kDeliverKey[] = "tavro-deliver";

// The top document's deliver function, kept on the page (the engine gives an extension no way
// back to the main frame): it is replaced with every new document of the top frame.
struct Deliverer {
  JSCValue* fn = nullptr;
  GWeakRef frame;
  Deliverer(JSCValue* f, WebKitFrame* top) : fn(f) { g_weak_ref_init(&frame, top); }
  ~Deliverer() {
    g_weak_ref_clear(&frame);
    g_clear_object(&fn);
  }
  Deliverer(const Deliverer&) = delete;
  Deliverer& operator=(const Deliverer&) = delete;
};

// The deliver function, when the top frame still shows the document that made it.
JSCValue* current_deliver(WebKitWebPage* page) {
  auto* d = static_cast<Deliverer*>(g_object_get_data(G_OBJECT(page), kDeliverKey));
  if (d == nullptr) return nullptr;
  g_autoptr(WebKitFrame) frame = WEBKIT_FRAME(g_weak_ref_get(&d->frame));
  if (frame == nullptr) return nullptr;
  g_autoptr(JSCContext) now = webkit_frame_get_js_context(frame);
  if (now == nullptr || jsc_value_get_context(d->fn) != now) return nullptr;
  return d->fn;
}

// Runs one batch; true when a handler prevented the default.
bool deliver(WebKitWebPage* page, const char* json) {
  JSCValue* fn = current_deliver(page);
  if (fn == nullptr) return false;
  JSCContext* context = jsc_value_get_context(fn);
  g_autoptr(JSCValue) batch = jsc_value_new_from_json(context, json);
  if (batch == nullptr) {
    jsc_context_clear_exception(context);
    return false;
  }
  g_autoptr(JSCValue) result = jsc_value_function_call(fn, JSC_TYPE_VALUE, batch, G_TYPE_NONE);
  jsc_context_clear_exception(context);
  return result != nullptr && jsc_value_to_boolean(result);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const bool close = std::strcmp(name, kCloseMessage) == 0;
  if (!close && std::strcmp(name, kEventsMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  bool prevented = false;
  if (parameters != nullptr &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(kEventsParameters))) {
    const char* json = nullptr;
    g_variant_get(parameters, "(&s)", &json);
    prevented = deliver(page, json);
  }
  if (close) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kCloseMessage, g_variant_new(kCloseReplyParameters,
                                                                      prevented ? TRUE : FALSE)));
  }
  return TRUE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

void add_event_api(JSCContext* context, JSCValue* api, JSCValue* invoke, WebKitWebPage* page,
                   WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const std::string_view events = scripts::page_events();
  g_autoptr(JSCValue) factory =
      jsc_context_evaluate(context, events.data(), static_cast<gssize>(events.size()));
  g_autoptr(JSCValue) made =
      factory != nullptr ? jsc_value_function_call(factory, JSC_TYPE_VALUE, invoke, G_TYPE_NONE)
                         : nullptr;
  if (made == nullptr || !jsc_value_is_array(made)) {
    jsc_context_clear_exception(context);
    return;
  }
  g_autoptr(JSCValue) listen = jsc_value_object_get_property_at_index(made, 0);
  JSCValue* deliver = jsc_value_object_get_property_at_index(made, 1);
  jsc_value_object_define_property_data(api, "listen", JSC_VALUE_PROPERTY_ENUMERABLE, listen);
  g_object_set_data_full(G_OBJECT(page), kDeliverKey, new Deliverer(deliver, frame),
                         [](gpointer p) { delete static_cast<Deliverer*>(p); });
  jsc_context_clear_exception(context);
}

void install_page_events(WebKitWebProcessExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace tavro::host::gtk
