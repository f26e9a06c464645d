#pragma once
// Events between the page and the host: the listeners a document registered, by event name and
// target, and the queue of deliveries that the host sends to the page in order. Nothing here
// knows how a delivery reaches the page.
//   event.listen   {"event", "target"?} → listener id
//   event.unlisten {"event", "id"} → null
//   event.emit     {"event", "payload"?} → null: to every listener of the name
//   event.emit_to  {"target", "event", "payload"?} → null: to listeners of that target or of any
// A target is {"kind": "any"} or {"kind": "window" | "webview", "label": "<label>"}.
// Event names: letters, digits and - / : _ (not empty, at most kMaxEventNameBytes).
// The application's listeners (app.register_listener) are kept here too: they belong to the
// document that made them and go with it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/args.hpp"

namespace tavro::host {

struct EventTarget {
  enum class Kind { any, window, webview };
  Kind kind = Kind::any;
  std::string label;
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// One handler call the page is to make: listener `listener` gets `payload` for `event`.
struct Delivery {
  std::uint64_t listener = 0;
  std::string event;
  nlohmann::json payload;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

// The listeners of one document (they die with it: clear() on navigation) and its queue.
class EventHub {
 public:
  // Where the document lives: an emit to a target reaches it when the target names these.
  EventHub(std::string window_label, std::string webview_label);

  std::uint64_t listen(std::string event, EventTarget target);
  std::expected<void, std::string> unlisten(std::string_view event, std::uint64_t id);
  bool has_listeners(std::string_view event) const;
  std::size_t listener_count() const { return listeners_.size(); }

  // Queues a delivery for every listener that takes the event, oldest listener first; `to` is
  // null for an emit to everyone. Returns how many were queued. The host's own events.
  std::size_t emit(std::string_view event, const nlohmann::json& payload,
                   const std::optional<EventTarget>& to);
  // The same for the page's emits: refused, with nothing queued, when the copies would not fit
  // in kMaxQueuedEventBytes beside those waiting.
  std::expected<std::size_t, std::string> emit_bounded(std::string_view event,
                                                       const nlohmann::json& payload,
                                                       const std::optional<EventTarget>& to);
  // Everything queued so far, in order; the queue is empty afterwards.
  std::vector<Delivery> take();
  bool pending() const { return !queue_.empty(); }
  // The bytes the queued deliveries hold (each payload as sent, and the event's name).
  std::uint64_t queued_bytes() const { return queued_bytes_; }

  // app.register_listener and app.remove_listener: listeners of the application's own events,
  // which none are sent yet; kept so that they can be removed, with ids of their own.
  std::expected<std::uint64_t, std::string> app_listen(std::string event);
  bool app_unlisten(std::string_view event, double id);
  std::size_t app_listener_count() const { return app_listeners_.size(); }

  // Drops the listeners and the queue: the document is gone. Ids keep counting.
  void clear();

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    EventTarget target;
  };
  bool takes(const Listener& l, const std::optional<EventTarget>& to) const;
  std::size_t queue(std::string_view event, const nlohmann::json& payload,
                    const std::optional<EventTarget>& to, std::uint64_t each);

  std::string window_label_;
  std::string webview_label_;
  std::vector<Listener> listeners_;
  std::vector<Delivery> queue_;
  std::uint64_t queued_bytes_ = 0;
  std::uint64_t last_id_ = 0;
  std::vector<std::pair<std::uint64_t, std::string>> app_listeners_;
  std::uint64_t last_app_id_ = 0;
};

// nullopt when `name` is a valid event name, else the detail of the refusal.
std::optional<std::string> invalid_event_name(std::string_view name);
// The call's "event" member, a valid event name.
std::expected<std::string, std::string> event_name_arg(const Args& args);

// nullopt when the call's command is not one of the group's operations.
std::optional<PageReply> run_event_operation(const Args& args, EventHub& hub);

// Closing a window whose page listens for "close_requested": the page is asked first and the
// window closes unless a handler prevents it; a page that does not answer in time does not keep
// the window open, and neither does one that prevents every close: a request that comes soon
// after a prevented one (kInsistWithin) closes without asking, as the player insists.
class CloseGate {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Step { close_now, wait, ignore };
  // How long after a prevented close the next request closes without asking.
  static constexpr std::chrono::seconds kInsistWithin{5};

  // The user asked to close. With listeners the host emits the event and waits for the answer;
  // once a close has been let through, the window's own close that follows passes.
  Step request(bool has_listeners, Clock::time_point now = Clock::now());
  // The page's answer; true when the window is to close now.
  bool answer(bool prevented, Clock::time_point now = Clock::now());
  // The wait ran out; true when the window is to close now.
  bool timed_out();
  bool waiting() const { return waiting_; }
  // The document went (navigation, reload). A close it prevented still counts, so a page cannot
  // reload its way out of the rule; one it was asked about and never answered closes the window
  // (true: close now), as a page that does not answer in time does not keep the window open.
  bool new_document();

 private:
  bool waiting_ = false;
  bool approved_ = false;
  std::optional<Clock::time_point> prevented_at_;
};

}  // namespace tavro::host
