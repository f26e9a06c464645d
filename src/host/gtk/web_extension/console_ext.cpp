// The engine reports every console message of a page here, in its web process: the console API's
// calls, uncaught exceptions, and the engine's own network and security messages. Errors and
// warnings go to the UI process's log; the others only when TAVRO_DEBUG=1 (the web process has
// the program's environment), so a chatty page costs no messages between the processes.

#include "host/gtk/web_extension/console_ext.hpp"

#include <cstdlib>
#include <cstring>

#include "host/gtk/web_extension/console_messages.hpp"

namespace tavro::host::gtk {
namespace {

bool g_everything = false;

char wire_level(WebKitConsoleMessageLevel level) {
  switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
      return kConsoleError;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
      return kConsoleWarn;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
      return kConsoleInfo;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
      return kConsoleDebug;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG:
      break;
  }
  return kConsoleLog;
}

void on_console_message(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  const char level = wire_level(webkit_console_message_get_level(message));
  if (!g_everything && level != kConsoleError && level != kConsoleWarn) return;
  const char* text = webkit_console_message_get_text(message);
  const char* source = webkit_console_message_get_source_id(message);
  GVariant* parameters =
      g_variant_new(kConsoleParameters, static_cast<guchar>(level), text != nullptr ? text : "",
                    source != nullptr ? source : "", webkit_console_message_get_line(message));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kConsoleMessage, parameters),
                                       nullptr, nullptr, nullptr);
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  // Deprecated in the 4.x API for its DOM-era siblings; in 6.0 the one way to see the console.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void install_console_forwarding(WebKitWebProcessExtension* extension) {
  const char* debug = std::getenv("TAVRO_DEBUG");
  g_everything = debug != nullptr && std::strcmp(debug, "1") == 0;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace tavro::host::gtk
