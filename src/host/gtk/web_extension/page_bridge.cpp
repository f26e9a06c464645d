// The page's end of the command bridge, in the web process (see NOTES.md, "Page API").
//
// Every document gets window.__TAVRO__ = frozen {invoke}, where invoke is a native function made
// for that document when the engine clears its window object, before any of the page's scripts
// run. A call becomes a user message to the UI process; its reply settles the Promise. Nothing
// travels through the page's network stack, so the page's Content-Security-Policy has no say.
//
// Who is calling is read here, by our own code: the origin of the document the invoke function
// was made for, taken from a script world of our own that no page script can reach (a page may
// replace its own window.origin; it cannot touch that world's). A function called after its
// document has left the frame sends nothing, so a script that kept it cannot borrow the next
// document's origin.

#include "host/gtk/web_extension/page_bridge.hpp"

#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "host/gtk/web_extension/bridge_messages.hpp"
#include "host/gtk/web_extension/page_events_ext.hpp"

namespace tavro::host::gtk {
namespace {

// A script world of our own: it only ever reads the document's origin.
WebKitScriptWorld* g_origin_world = nullptr;

// What a document's invoke function knows of where it lives. Weak references: the function is
// a script object of that document and may outlive the frame.
struct Binding {
  GWeakRef page;
  GWeakRef frame;
  // The document's serialiser (kSerialiser), held weakly: a strong hold would be a root that
  // keeps the document's global object, and with it this function, alive for good. The invoke
  // function keeps it alive instead.
  JSCWeakValue* serialise = nullptr;
};

void free_binding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  g_weak_ref_clear(&binding->page);
  g_weak_ref_clear(&binding->frame);
  g_clear_object(&binding->serialise);
  delete binding;
}

// The arguments' JSON text as UTF-8 bytes, made in the page: JSON.stringify and TextEncoder run
// there on the engine's own fast paths, where the engine's value-to-JSON API costs most of a large
// call in its conversion to UTF-8 (bench/ipc). Evaluated before any page script runs, so it keeps
// the engine's JSON.stringify, TextEncoder and Reflect.apply: a page that replaces them later
// changes nothing here. It is kept on the invoke function under a symbol of its own; a page that
// finds it can only serialise with it. Gives undefined where JSON.stringify does.
constexpr char kSerialiser[] = R"JS((invoke) => {
  const stringify = JSON.stringify, apply = Reflect.apply;
  const encode = TextEncoder.prototype.encode, encoder = new TextEncoder();
  const serialise = (value) => {
    const text = stringify(value);
    return text === undefined ? undefined : apply(encode, encoder, [text]);
  };
  Object.defineProperty(invoke, Symbol("serialise"), {value: serialise});
  return serialise;
})
)JS";

// A call waiting for its reply: the Promise's settle functions.
struct PendingCall {
  GWeakRef frame;
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;

  PendingCall() { g_weak_ref_init(&frame, nullptr); }
  ~PendingCall() {
    g_weak_ref_clear(&frame);
    g_clear_object(&resolve);
    g_clear_object(&reject);
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
};

// The frame still shows the document whose script context is `context`.
bool shows_document(WebKitFrame* frame, JSCContext* context) {
  g_autoptr(JSCContext) now = webkit_frame_get_js_context(frame);
  return now != nullptr && now == context;
}

// The origin of the frame's document, serialised as the engine does ("null" when opaque).
std::string document_origin(WebKitFrame* frame) {
  g_autoptr(JSCContext) world = webkit_frame_get_js_context_for_script_world(frame, g_origin_world);
  if (world == nullptr) return "null";
  g_autoptr(JSCValue) origin = jsc_context_evaluate(world, "self.origin", -1);
  if (origin == nullptr || !jsc_value_is_string(origin)) {
    jsc_context_clear_exception(world);
    return "null";
  }
  g_autofree char* text = jsc_value_to_string(origin);
  return text != nullptr ? text : "null";
}

// JSON text of a string, exact for every JS string (NUL and lone surrogates become escapes).
std::string json_of_string(JSCContext* context, JSCValue* string) {
  g_autofree char* json = jsc_value_to_json(string, 0);
  jsc_context_clear_exception(context);
  return json != nullptr ? json : "\"\"";
}

// The command name as the UI process receives it. A non-string is described by its text form
// where that runs no page code (primitives), else by nothing.
std::pair<std::string, bool> read_name(JSCContext* context, JSCValue* command) {
  if (jsc_value_is_string(command)) return {json_of_string(context, command), true};
  std::string shown;
  if (jsc_value_is_undefined(command) || jsc_value_is_null(command) ||
      jsc_value_is_number(command) || jsc_value_is_boolean(command)) {
    g_autofree char* text = jsc_value_to_string(command);
    if (text != nullptr) shown = text;
  }
  jsc_context_clear_exception(context);
  g_autoptr(JSCValue) as_string = jsc_value_new_string(context, shown.c_str());
  return {json_of_string(context, as_string), false};
}

struct Arguments {
  char kind = kArgsJson;
  GVariant* data = nullptr;  // floating "ay"
};

std::expected<Arguments, std::string> engine_json(JSCContext* context, JSCValue* args) {
  char* json = jsc_value_to_json(args, 0);
  if (JSCException* error = jsc_context_get_exception(context)) {
    g_free(json);
    g_autofree char* text = jsc_exception_to_string(error);
    std::string out = text != nullptr ? text : "";
    jsc_context_clear_exception(context);
    return std::unexpected(out);
  }
  if (json == nullptr) return Arguments{kArgsJson, g_variant_new_bytestring("null")};
  // The variant takes the text as it is: no copy of a large argument.
  return Arguments{kArgsJson, g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, json,
                                                      std::strlen(json), TRUE, g_free, json)};
}

// The arguments as JSON text, or raw bytes for an ArrayBuffer or typed array. Serialising may run
// page code (toJSON, getters) and may throw: then the failure text is String(error).
std::expected<Arguments, std::string> read_arguments(JSCContext* context, JSCValue* args,
                                                     JSCWeakValue* serialiser) {
  if (args == nullptr || jsc_value_is_undefined(args)) {
    return Arguments{kArgsJson, g_variant_new_bytestring("{}")};
  }
  if (jsc_value_is_array_buffer(args)) {
    gsize size = 0;
    gconstpointer bytes = jsc_value_array_buffer_get_data(args, &size);
    return Arguments{kArgsBytes, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, size, 1)};
  }
  if (jsc_value_is_typed_array(args)) {
    gsize length = 0;
    gconstpointer bytes = jsc_value_typed_array_get_data(args, &length);
    const gsize size = jsc_value_typed_array_get_size(args);
    return Arguments{kArgsBytes, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, size, 1)};
  }
  g_autoptr(JSCValue) serialise =
      serialiser != nullptr ? jsc_weak_value_get_value(serialiser) : nullptr;
  // Without the serialiser (it could not be made) the engine's API gives the same text, slower.
  if (serialise == nullptr) return engine_json(context, args);
  g_autoptr(JSCValue) json = jsc_value_function_call(serialise, JSC_TYPE_VALUE, args, G_TYPE_NONE);
  if (JSCException* error = jsc_context_get_exception(context)) {
    g_autofree char* text = jsc_exception_to_string(error);
    std::string out = text != nullptr ? text : "";
    jsc_context_clear_exception(context);
    return std::unexpected(out);
  }
  if (json == nullptr || !jsc_value_is_typed_array(json)) {
    return Arguments{kArgsJson, g_variant_new_bytestring("null")};
  }
  gsize length = 0;
  gconstpointer bytes = jsc_value_typed_array_get_data(json, &length);
  return Arguments{kArgsJson, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, length, 1)};
}

void settle(JSCValue* function, JSCValue* value) {
  g_autoptr(JSCValue) ignored =
      jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // No reply: the UI process is going away. Nothing is left to answer.
  if (reply == nullptr) return;
  // A call whose document has gone (navigation, reload, frame removed) is dropped: nothing
  // reaches the next document.
  g_autoptr(WebKitFrame) frame = WEBKIT_FRAME(g_weak_ref_get(&call->frame));
  JSCContext* context = jsc_value_get_context(call->resolve);
  if (frame == nullptr || !shows_document(frame, context)) return;
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyParameters))) {
    return;
  }
  gboolean resolved = FALSE;
  const char* json = nullptr;
  g_variant_get(parameters, "(b&s)", &resolved, &json);
  g_autoptr(JSCValue) value = jsc_value_new_from_json(context, json);
  if (value == nullptr) {
    jsc_context_clear_exception(context);
    return;
  }
  settle(resolved ? call->resolve : call->reject, value);
  jsc_context_clear_exception(context);
}

JSCValue* on_invoke(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  JSCContext* context = jsc_context_get_current();
  auto call = std::make_unique<PendingCall>();
  JSCValue* promise = jsc_value_new_promise(
      context,
      [](JSCValue* resolve, JSCValue* reject, gpointer out) {
        auto* pending = static_cast<PendingCall*>(out);
        pending->resolve = JSC_VALUE(g_object_ref(resolve));
        pending->reject = JSC_VALUE(g_object_ref(reject));
      },
      call.get());
  if (call->resolve == nullptr) return promise;

  auto* command = args->len > 0 ? static_cast<JSCValue*>(args->pdata[0]) : nullptr;
  auto* payload = args->len > 1 ? static_cast<JSCValue*>(args->pdata[1]) : nullptr;
  g_autoptr(JSCValue) undefined = jsc_value_new_undefined(context);

  // First everything that may run page code; where the call comes from is read after it.
  auto arguments = read_arguments(context, payload, binding->serialise);
  if (!arguments) {
    g_autoptr(JSCValue) text = jsc_value_new_string(context, arguments.error().c_str());
    settle(call->reject, text);
    jsc_context_clear_exception(context);
    return promise;
  }
  g_autoptr(GVariant) data_variant = g_variant_ref_sink(arguments->data);
  auto [name, name_is_text] = read_name(context, command != nullptr ? command : undefined);

  g_autoptr(WebKitWebPage) page = WEBKIT_WEB_PAGE(g_weak_ref_get(&binding->page));
  g_autoptr(WebKitFrame) frame = WEBKIT_FRAME(g_weak_ref_get(&binding->frame));
  // A function whose document has left its frame (a script kept it) is dropped, as any call cut
  // off by the end of its document: its Promise stays pending and nothing is sent. Above all it
  // must not be judged by the origin of the frame's next document.
  if (page == nullptr || frame == nullptr || !shows_document(frame, context)) return promise;
  const std::string origin = document_origin(frame);

  g_weak_ref_set(&call->frame, frame);
  // kInvokeParameters, with the arguments' bytes taken as they are.
  GVariant* parameters = g_variant_new("(ssby@ay)", origin.c_str(), name.c_str(),
                                       name_is_text ? TRUE : FALSE, arguments->kind, data_variant);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kInvokeMessage, parameters),
                                       nullptr, on_reply, call.release());
  return promise;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);

  auto* binding = new Binding;
  g_weak_ref_init(&binding->page, page);
  g_weak_ref_init(&binding->frame, frame);
  g_autoptr(JSCValue) invoke = jsc_value_new_function_variadic(
      context, "invoke", G_CALLBACK(on_invoke), binding, free_binding, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) api = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(api, "invoke", JSC_VALUE_PROPERTY_ENUMERABLE, invoke);
  g_autoptr(JSCValue) keep_serialiser =
      jsc_context_evaluate(context, kSerialiser, static_cast<gssize>(sizeof kSerialiser - 1));
  g_autoptr(JSCValue) serialise =
      keep_serialiser != nullptr
          ? jsc_value_function_call(keep_serialiser, JSC_TYPE_VALUE, invoke, G_TYPE_NONE)
          : nullptr;
  if (serialise != nullptr && jsc_value_is_function(serialise)) {
    binding->serialise = jsc_weak_value_new(serialise);
  }
  jsc_context_clear_exception(context);
  add_event_api(context, api, invoke, page, frame);
  // No page script has run in this document yet, so Object.freeze is still the engine's.
  g_autoptr(JSCValue) object = jsc_context_get_value(context, "Object");
  g_autoptr(JSCValue) freeze = jsc_value_object_get_property(object, "freeze");
  g_autoptr(JSCValue) frozen = jsc_value_function_call(freeze, JSC_TYPE_VALUE, api, G_TYPE_NONE);
  // Not enumerable, not writable, not configurable: a page that overwrites it breaks only itself.
  jsc_value_object_define_property_data(global, "__TAVRO__", JSCValuePropertyFlags(0), api);
  jsc_context_clear_exception(context);
}

}  // namespace

void install_page_bridge() {
  g_origin_world = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace tavro::host::gtk
