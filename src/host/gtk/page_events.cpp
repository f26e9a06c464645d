// The GTK port of the page document: deliveries go to the page as user messages (the close
// question as one the page answers), later turns are idle sources, the close deadline a timeout.

#include "host/gtk/page_events.hpp"

#include <array>
#include <string>

#include "host/gtk/document_state.hpp"
#include "host/gtk/host_engine.hpp"
#include "host/gtk/web_extension/event_messages.hpp"

namespace tavro::host::gtk {
namespace {

// The page's answer to a close question; it may come after the document (and its state) went,
// so it names the view, and the question in `data`.
void on_close_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(source);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_view_send_message_to_page_finish(view, result, &error);
  DocumentState* doc = existing_document_state(view);
  if (doc == nullptr) return;
  gboolean prevented = FALSE;
  GVariant* parameters = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters != nullptr &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCloseReplyParameters))) {
    g_variant_get(parameters, "(b)", &prevented);
  }
  // No answer at all (the web process went away) closes, like a page that does not prevent it.
  doc->page.close_answer(GPOINTER_TO_SIZE(data), prevented != FALSE);
}

gboolean on_close_request(GtkWindow*, gpointer data) {
  return static_cast<DocumentState*>(data)->page.close_requested() ? FALSE : TRUE;
}

// The engine's names of the page's editing commands.
constexpr std::array<const char*, 6> kEditCommands = {
    WEBKIT_EDITING_COMMAND_COPY,       WEBKIT_EDITING_COMMAND_CUT,  WEBKIT_EDITING_COMMAND_PASTE,
    WEBKIT_EDITING_COMMAND_SELECT_ALL, WEBKIT_EDITING_COMMAND_UNDO, WEBKIT_EDITING_COMMAND_REDO};
static_assert(static_cast<std::size_t>(EditCommand::redo) + 1 == kEditCommands.size());

}  // namespace

GtkDocumentPort::GtkDocumentPort(DocumentState& doc) : doc_(doc) {
  if (GtkWindow* gw = doc_.window.gtk_window()) {
    close_handler_ = g_signal_connect(gw, "close-request", G_CALLBACK(on_close_request), &doc_);
  }
}

GtkDocumentPort::~GtkDocumentPort() {
  if (flush_source_ != 0) g_source_remove(flush_source_);
  stop_close_timer();
  if (GtkWindow* gw = doc_.window.gtk_window(); gw != nullptr && close_handler_ != 0) {
    g_signal_handler_disconnect(gw, close_handler_);
  }
}

bool GtkDocumentPort::send(const nlohmann::json& batch, std::optional<std::uint64_t> question) {
  WebKitWebView* view = doc_.window.web_view();
  if (view == nullptr) return false;
  const std::string text = batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  WebKitUserMessage* message = webkit_user_message_new(
      question ? kCloseMessage : kEventsMessage, g_variant_new(kEventsParameters, text.c_str()));
  if (question) {
    webkit_web_view_send_message_to_page(view, message, nullptr, on_close_answer,
                                         GSIZE_TO_POINTER(*question));
  } else {
    webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
  }
  return true;
}

bool GtkDocumentPort::schedule_flush() {
  if (flush_source_ != 0) return true;
  flush_source_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkDocumentPort*>(data);
        self->flush_source_ = 0;
        self->doc_.page.flush();
        return G_SOURCE_REMOVE;
      },
      this);
  return true;
}

void GtkDocumentPort::start_close_timer(std::chrono::milliseconds wait) {
  stop_close_timer();
  close_timer_ = g_timeout_add(
      static_cast<guint>(wait.count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkDocumentPort*>(data);
        self->close_timer_ = 0;
        self->doc_.page.close_deadline();  // may close the window, and this port with it
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkDocumentPort::stop_close_timer() {
  if (close_timer_ != 0) g_source_remove(close_timer_);
  close_timer_ = 0;
}

void GtkDocumentPort::drop_shown() {
  doc_.menus.reset();
}

void GtkDocumentPort::close_window() {
  if (GtkWindow* gw = doc_.window.gtk_window()) gtk_window_close(gw);
}

void GtkDocumentPort::edit(EditCommand command) {
  if (WebKitWebView* view = doc_.window.web_view()) {
    webkit_web_view_execute_editing_command(view, kEditCommands[static_cast<std::size_t>(command)]);
  }
}

void GtkDocumentPort::minimize() {
  if (GtkWindow* gw = doc_.window.gtk_window()) gtk_window_minimize(gw);
}

void GtkDocumentPort::toggle_maximize() {
  if (const auto live = window_engine(doc_.window)) live->toggle_maximize();
}

bool GtkDocumentPort::fullscreen() const {
  return doc_.window.fullscreen();
}

void GtkDocumentPort::set_fullscreen(bool on) {
  (void)doc_.window.set_fullscreen_borderless(on);  // fails only once the window is gone
}

void GtkDocumentPort::quit() {
  doc_.app.request_exit(0);
}

void GtkDocumentPort::show_about() {
  GtkWindow* gw = doc_.window.gtk_window();
  if (gw == nullptr) return;
  const StaticContext& ctx = doc_.app.context();
  gtk_show_about_dialog(gw, "program-name", ctx.product_name.c_str(), "version",
                        ctx.version.c_str(), "comments", ctx.description.c_str(), nullptr);
}

}  // namespace tavro::host::gtk
