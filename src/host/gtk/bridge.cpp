// The page-to-native command bridge, UI process side.
//
// The web process extension (web_extension/page_bridge.cpp) gives every document
// window.__TAVRO__.invoke and sends each call here as a user message of the web view, with the
// calling document's origin as the engine serialises it, read by the extension in a script world
// no page can reach. The web view, and with it the window, is the one the message arrived on.

#include <cstring>
#include <memory>
#include <string>

#include "host/common/page_log.hpp"
#include "host/common/routing.hpp"
#include "host/gtk/bridge_wire.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/gtk_app.hpp"
#include "host/gtk/web_extension/bridge_messages.hpp"
#include "host/gtk/web_extension/console_messages.hpp"

namespace tavro::host::gtk {
namespace {

PageReply refusal(std::string_view name) {
  return std::unexpected(access_refusal_text(name));
}

// One call, from the message's parameters (kInvokeParameters) to its reply, which goes to
// `reply` at once or, for an operation whose work runs on a worker, later.
void answer(GtkApp& app, WebKitWebView* view, GVariant* parameters, ReplyTo reply) {
  if (parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kInvokeParameters))) {
    return reply(refusal(""));
  }
  const char* origin = nullptr;
  const char* literal = nullptr;
  gboolean name_is_text = FALSE;
  guchar kind = 0;
  g_autoptr(GVariant) data = nullptr;
  g_variant_get(parameters, "(&s&sby@ay)", &origin, &literal, &name_is_text, &kind, &data);

  // Everything that decides admission comes before the arguments are decoded.
  const auto name = command_name(literal, name_is_text != FALSE);
  if (!name) return reply(refusal(""));
  if (!name->usable) return reply(refusal(name->text));
  GtkHostWindow* window = app.window_for_view(view);
  std::optional<Caller> caller;
  if (window != nullptr) {
    caller =
        Caller{page_origin(origin,
                           [&](std::string_view address) { return app.is_local_address(address); }),
               window->label(), window->webview_label()};
  }
  if (auto admitted = admit_call(name->text, caller, app.context().access); !admitted) {
    return reply(std::unexpected(admitted.error()));
  }

  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(data, &size, 1));
  auto args = page_arguments(static_cast<char>(kind), std::string_view(bytes, size), name->text);
  if (!args) return reply(std::unexpected(args.error()));
  run_call(
      name->text, *args,
      [&](std::string_view op, const PagePayload& payload, ReplyTo to) {
        app.run_operation(*window, op, payload, std::move(to));
      },
      command_runner(app.command_handler(), app), std::move(reply));
}

void send_reply(WebKitUserMessage* message, const PageReply& outcome) {
  const WireReply reply = wire_reply(outcome);
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(kReplyMessage,
                              g_variant_new(kReplyParameters, reply.resolved, reply.json.c_str())));
}

ConsoleLevel console_level(char wire) {
  switch (wire) {
    case kConsoleError:
      return ConsoleLevel::error;
    case kConsoleWarn:
      return ConsoleLevel::warn;
    case kConsoleInfo:
      return ConsoleLevel::info;
    case kConsoleDebug:
      return ConsoleLevel::debug;
  }
  return ConsoleLevel::log;
}

void log_console(GVariant* parameters) {
  if (parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kConsoleParameters))) {
    return;
  }
  guchar level = 0;
  const char* text = nullptr;
  const char* source = nullptr;
  guint32 line = 0;
  g_variant_get(parameters, "(y&s&su)", &level, &text, &source, &line);
  log_console_message({console_level(static_cast<char>(level)), text, source, line});
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, kConsoleMessage) == 0) {
    log_console(webkit_user_message_get_parameters(message));
    return TRUE;
  }
  if (std::strcmp(name, kInvokeMessage) != 0) return FALSE;
  // Our reference keeps the message until it is answered. A call whose document goes first is
  // never answered: dropping the reference then ends the page's side without a reply.
  auto held = std::shared_ptr<WebKitUserMessage>(
      static_cast<WebKitUserMessage*>(g_object_ref(message)), GObjectUnref{});
  answer(*static_cast<GtkApp*>(data), view, webkit_user_message_get_parameters(message),
         [held](PageReply reply) { send_reply(held.get(), reply); });
  return TRUE;
}

}  // namespace

void connect_bridge(GtkApp& app, WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &app);
}

}  // namespace tavro::host::gtk
