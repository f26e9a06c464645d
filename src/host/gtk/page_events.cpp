// Events to the page: deliveries leave the document's queue in order, batched on an idle turn of
// the loop, as user messages to the page (event_messages.hpp); the web process extension calls the
// handlers. Closing the window asks the page first when it listens for "close_requested".

#include "host/gtk/page_events.hpp"

#include "host/gtk/web_extension/event_messages.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

// How long a page that listens for "close_requested" may take to answer before the window
// closes anyway: a hung page must not keep the player from closing it.
constexpr guint kCloseAnswerMs = 3000;

std::string batch_json(const std::vector<Delivery>& deliveries) {
  json batch = json::array();
  for (const Delivery& d : deliveries)
    batch.push_back(json::array({d.listener, d.event, d.payload}));
  return batch.dump(-1, ' ', false, json::error_handler_t::replace);
}

WebKitUserMessage* events_message(const char* name, const std::vector<Delivery>& deliveries) {
  return webkit_user_message_new(name,
                                 g_variant_new(kEventsParameters, batch_json(deliveries).c_str()));
}

void flush(DocumentState& doc) {
  if (!doc.events.pending()) return;
  WebKitWebView* view = doc.window.web_view();
  auto deliveries = doc.events.take();
  if (view == nullptr) return;
  webkit_web_view_send_message_to_page(view, events_message(kEventsMessage, deliveries), nullptr,
                                       nullptr, nullptr);
}

gboolean on_flush(gpointer data) {
  auto* doc = static_cast<DocumentState*>(data);
  doc->flush_source = 0;
  flush(*doc);
  return G_SOURCE_REMOVE;
}

void close_window(DocumentState& doc) {
  if (GtkWindow* gw = doc.window.gtk_window()) gtk_window_close(gw);
}

void stop_close_timer(DocumentState& doc) {
  if (doc.close_timer != 0) g_source_remove(doc.close_timer);
  doc.close_timer = 0;
}

gboolean on_close_deadline(gpointer data) {
  auto* doc = static_cast<DocumentState*>(data);
  doc->close_timer = 0;
  if (doc->close_gate.timed_out()) close_window(*doc);
  return G_SOURCE_REMOVE;
}

// The answer may come after the document (and its state) went: it names the view, not the state.
void on_close_answer(GObject* source, GAsyncResult* result, gpointer) {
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
  if (doc->close_gate.answer(prevented != FALSE)) {
    stop_close_timer(*doc);
    close_window(*doc);
  } else {
    stop_close_timer(*doc);
  }
}

gboolean on_close_request(GtkWindow*, gpointer data) {
  auto* doc = static_cast<DocumentState*>(data);
  switch (doc->close_gate.request(doc->events.has_listeners("close_requested"))) {
    case CloseGate::Step::close_now:
      return FALSE;
    case CloseGate::Step::ignore:
      return TRUE;
    case CloseGate::Step::wait:
      break;
  }
  WebKitWebView* view = doc->window.web_view();
  if (view == nullptr) return FALSE;
  flush(*doc);  // what was emitted before comes first
  doc->events.emit("close_requested", nullptr, std::nullopt);
  const auto deliveries = doc->events.take();
  webkit_web_view_send_message_to_page(view, events_message(kCloseMessage, deliveries), nullptr,
                                       on_close_answer, nullptr);
  doc->close_timer = g_timeout_add(kCloseAnswerMs, on_close_deadline, doc);
  return TRUE;
}

}  // namespace

void schedule_event_flush(DocumentState& document) {
  if (document.flush_source != 0 || !document.events.pending()) return;
  document.flush_source = g_idle_add(on_flush, &document);
}

void emit_host_event(DocumentState& document, std::string_view event,
                     const nlohmann::json& payload) {
  document.events.emit(event, payload, std::nullopt);
  schedule_event_flush(document);
}

void watch_close_requests(DocumentState& document) {
  if (GtkWindow* gw = document.window.gtk_window()) {
    document.close_handler =
        g_signal_connect(gw, "close-request", G_CALLBACK(on_close_request), &document);
  }
}

void forget_document_events(DocumentState& document) {
  if (document.flush_source != 0) g_source_remove(document.flush_source);
  document.flush_source = 0;
  stop_close_timer(document);
  document.close_gate.new_document();
  document.events.clear();
}

}  // namespace tavro::host::gtk
