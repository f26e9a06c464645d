#include "host/common/page_document.hpp"

#include <utility>

namespace tavro::host {

using nlohmann::json;

namespace {

constexpr std::string_view kCloseRequestedEvent = "close_requested";

}  // namespace

json delivery_batch(const std::vector<Delivery>& deliveries) {
  json batch = json::array();
  for (const Delivery& d : deliveries)
    batch.push_back(json::array({d.listener, d.event, d.payload}));
  return batch;
}

PageDocument::PageDocument(DocumentPort& port, std::string window_label, std::string webview_label)
    : events(window_label, std::move(webview_label)),
      port_(port),
      window_label_(std::move(window_label)) {}

PageDocument::~PageDocument() {
  drop();
}

bool PageDocument::drop() {
  life.renew();
  port_.drop_shown();  // what is shown goes first, then the handles
  resources.close_all();
  port_.stop_close_timer();
  const bool unanswered = gate_.new_document();
  events.clear();
  flush_scheduled_ = false;
  return unanswered;
}

void PageDocument::document_committed() {
  if (drop()) port_.close_window();
}

void PageDocument::emit_host_event(std::string_view event, const json& payload) {
  events.emit(event, payload, std::nullopt);
  events_changed();
}

void PageDocument::events_changed() {
  if (flush_scheduled_ || !events.pending()) return;
  flush_scheduled_ = port_.schedule_flush();
}

void PageDocument::flush() {
  flush_scheduled_ = false;
  if (!events.pending()) return;
  port_.send(delivery_batch(events.take()), std::nullopt);
}

bool PageDocument::close_requested(Clock::time_point now) {
  switch (gate_.request(events.has_listeners(kCloseRequestedEvent), now)) {
    case CloseGate::Step::close_now:
      return true;
    case CloseGate::Step::ignore:
      return false;
    case CloseGate::Step::wait:
      break;
  }
  flush();  // what was emitted before comes first
  events.emit(kCloseRequestedEvent, nullptr, std::nullopt);
  // Nothing reaches the page: nobody can prevent the close.
  if (!port_.send(delivery_batch(events.take()), ++question_)) return gate_.answer(false, now);
  port_.start_close_timer(kCloseAnswerWithin);
  return false;
}

void PageDocument::close_answer(std::uint64_t question, bool prevented, Clock::time_point now) {
  if (question != question_ || !gate_.waiting()) return;  // a question asked before, or settled
  port_.stop_close_timer();
  if (gate_.answer(prevented, now)) port_.close_window();
}

void PageDocument::close_deadline() {
  port_.stop_close_timer();
  if (gate_.timed_out()) port_.close_window();
}

void PageDocument::window_read(const WindowFacts& now) {
  if (last_facts_) {
    // About this window: a listener that named another window does not hear it.
    const EventTarget to{EventTarget::Kind::window, window_label_};
    for (const WindowEvent& e : window_events_between(*last_facts_, now)) {
      events.emit(e.event, e.payload, to);
    }
    events_changed();
  }
  last_facts_ = now;
}

void PageDocument::run_menu_outcome(const std::variant<PredefinedAction, json>& outcome) {
  const auto* action = std::get_if<PredefinedAction>(&outcome);
  if (action == nullptr) {
    emit_host_event("menu", std::get<json>(outcome));
    return;
  }
  switch (*action) {
    case PredefinedAction::separator:
      break;
    case PredefinedAction::copy:
      port_.edit(EditCommand::copy);
      break;
    case PredefinedAction::cut:
      port_.edit(EditCommand::cut);
      break;
    case PredefinedAction::paste:
      port_.edit(EditCommand::paste);
      break;
    case PredefinedAction::select_all:
      port_.edit(EditCommand::select_all);
      break;
    case PredefinedAction::undo:
      port_.edit(EditCommand::undo);
      break;
    case PredefinedAction::redo:
      port_.edit(EditCommand::redo);
      break;
    case PredefinedAction::minimize:
      port_.minimize();
      break;
    case PredefinedAction::maximize:
      port_.toggle_maximize();
      break;
    case PredefinedAction::fullscreen:
      // The display settings' own mode switch, so a backend's care for it (a compositor's late
      // answer, the frame) applies to the menu's toggle too.
      port_.set_fullscreen(!port_.fullscreen());
      break;
    case PredefinedAction::close_window:
      // Through the window's close, so a page listening for close_requested is asked first.
      port_.close_window();
      break;
    case PredefinedAction::quit:
      port_.quit();
      break;
    case PredefinedAction::about:
      port_.show_about();
      break;
  }
}

}  // namespace tavro::host
