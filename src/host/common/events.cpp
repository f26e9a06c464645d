/*
 * Runs the page's four event operations against one document's EventHub and implements the hub
 * itself. Listeners are kept in registration order with increasing ids. An emit copies the payload
 * into one Delivery per listener that takes it, and counts the bytes queued until take() empties
 * the queue. Page emits go through emit_bounded so that the queue's size is checked first.
 * CloseGate, also here, decides whether a close request closes at once, asks the page, or is
 * ignored.
 */
#include "host/common/events.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "host/common/page_limits.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

PageReply ok(const json& value) {
  return JsonText{value.dump()};
}

// The target is read in order: object, then kind, then a label, which only window and webview
// kinds need.
std::expected<EventTarget, std::string> target_value(const Args& args, const json& v) {
  if (!v.is_object()) return std::unexpected(args.mismatch("target", v, "a target object"));
  const auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) {
    return std::unexpected(args.error("target", "a target needs a kind: any, window or webview"));
  }
  const std::string k = kind->get<std::string>();
  // An "any" target ignores any label it carries.
  if (k == "any") return EventTarget{};
  if (k != "window" && k != "webview") {
    // The kind is quoted with invalid UTF-8 replaced, so a bad byte in it cannot make building the
    // error text throw.
    return std::unexpected(
        args.error("target", "unknown target kind " +
                                 json(k).dump(-1, ' ', false, json::error_handler_t::replace) +
                                 ", expected any, window or webview"));
  }
  const auto label = v.find("label");
  if (label == v.end() || !label->is_string()) {
    return std::unexpected(args.error("target", "a " + k + " target needs a label"));
  }
  return EventTarget{k == "window" ? EventTarget::Kind::window : EventTarget::Kind::webview,
                     label->get<std::string>()};
}

// Each step goes through the reader, and the reply is its failure if any step failed. The listener
// limit is checked against the current count, so nothing is added when the hub is full.
PageReply listen(const Args& args, EventHub& hub) {
  ArgReader read(args);
  auto event = read.get([&] { return event_name_arg(args); });
  EventTarget target;
  if (const json* t = args.optional("target")) {
    target = read.get([&] { return target_value(args, *t); });
  }
  read.get([&] { return admit_listener(hub.listener_count()); });
  if (!read) return read.failure();
  return ok(hub.listen(std::move(event), std::move(target)));
}

PageReply unlisten(const Args& args, EventHub& hub) {
  ArgReader read(args);
  const auto event = read.get([&] { return event_name_arg(args); });
  const auto id = read.u64("id");
  // Removal needs both the id and the event name to match.
  read.get([&] { return hub.unlisten(event, id); });
  if (!read) return read.failure();
  return ok(nullptr);
}

// A missing payload is delivered as JSON null.
json payload_arg(const Args& args) {
  const json* p = args.optional("payload");
  return p != nullptr ? *p : json(nullptr);
}

PageReply emit(const Args& args, EventHub& hub) {
  auto event = event_name_arg(args);
  if (!event) return std::unexpected(event.error());
  // With no target the event goes to every listener of that name.
  if (auto queued = hub.emit_bounded(*event, payload_arg(args), std::nullopt); !queued) {
    return std::unexpected(queued.error());
  }
  return ok(nullptr);
}

PageReply emit_to(const Args& args, EventHub& hub) {
  ArgReader read(args);
  const json* t = read.get([&] { return args.value("target"); });
  const auto target = read.get([&] { return target_value(args, *t); });
  const auto event = read.get([&] { return event_name_arg(args); });
  read.get([&] { return hub.emit_bounded(event, payload_arg(args), target); });
  if (!read) return read.failure();
  return ok(nullptr);
}

struct Op {
  std::string_view name;
  PageReply (*run)(const Args&, EventHub&);
};

// The table that run_event_operation searches by command name.
constexpr Op kOps[] = {
    {"event.listen", listen},
    {"event.unlisten", unlisten},
    {"event.emit", emit},
    {"event.emit_to", emit_to},
};

}  // namespace

// A string is validated before args.string copies it; a missing or non-string member is left to
// args.string to refuse.
std::expected<std::string, std::string> event_name_arg(const Args& args) {
  // Checked before it is copied: a name is short.
  const nlohmann::json* given = args.optional("event");
  if (given != nullptr && given->is_string()) {
    if (auto bad = invalid_event_name(given->get_ref<const std::string&>())) {
      return std::unexpected(args.error("event", *bad));
    }
  }
  return args.string("event");
}

// For example "ui:ready" passes, while "ui ready" is refused at the space.
std::optional<std::string> invalid_event_name(std::string_view name) {
  if (name.empty()) return "an event name cannot be empty";
  if (name.size() > kMaxEventNameBytes) {
    return "an event name may be at most " + std::to_string(kMaxEventNameBytes) +
           " bytes long, this one has " + std::to_string(name.size());
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/' && c != ':' &&
        c != '_') {
      return "event names may only hold letters, digits and - / : _";
    }
  }
  return std::nullopt;
}

EventHub::EventHub(std::string window_label, std::string webview_label)
    : window_label_(std::move(window_label)), webview_label_(std::move(webview_label)) {}

// Ids start at 1 and are never reused, since clear() does not reset last_id_.
std::uint64_t EventHub::listen(std::string event, EventTarget target) {
  listeners_.push_back(Listener{++last_id_, std::move(event), std::move(target)});
  return last_id_;
}

std::expected<void, std::string> EventHub::unlisten(std::string_view event, std::uint64_t id) {
  const auto it = std::ranges::find_if(
      listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
  if (it == listeners_.end()) {
    return std::unexpected("no listener " + std::to_string(id) + " for event " +
                           std::string(event));
  }
  listeners_.erase(it);
  return {};
}

bool EventHub::has_listeners(std::string_view event) const {
  return std::ranges::any_of(listeners_, [&](const Listener& l) { return l.event == event; });
}

// For a hub in window "main", web view "view": emit_to window "main" reaches listeners whose
// target is any or window "main", but not webview "view"; emit_to window "other" reaches none.
bool EventHub::takes(const Listener& l, const std::optional<EventTarget>& to) const {
  if (!to || to->kind == EventTarget::Kind::any) return true;  // to everyone
  // Sent to one window or web view: only a document living there hears it, and there every
  // listener for any target or for exactly that one.
  const std::string& here = to->kind == EventTarget::Kind::window ? window_label_ : webview_label_;
  if (to->label != here) return false;
  return l.target.kind == EventTarget::Kind::any || l.target == *to;
}

namespace {

// What one delivery of `payload` for `event` holds, as the page is sent it.
std::uint64_t delivery_bytes(std::string_view event, const json& payload) {
  // Event "ping" with payload {"a":1} counts 4 + 7 = 11 bytes.
  return event.size() + payload.dump(-1, ' ', false, json::error_handler_t::replace).size();
}

}  // namespace

// Each queued delivery holds its own copy of the payload and adds `each` to queued_bytes_.
std::size_t EventHub::queue(std::string_view event, const nlohmann::json& payload,
                            const std::optional<EventTarget>& to, std::uint64_t each) {
  std::size_t count = 0;
  for (const Listener& l : listeners_) {
    if (l.event != event || !takes(l, to)) continue;
    queue_.push_back(Delivery{l.id, std::string(event), payload});
    queued_bytes_ += each;
    ++count;
  }
  return count;
}

std::size_t EventHub::emit(std::string_view event, const nlohmann::json& payload,
                           const std::optional<EventTarget>& to) {
  return queue(event, payload, to, delivery_bytes(event, payload));
}

// The copies are counted before anything is queued, so a refused emit leaves the queue unchanged.
std::expected<std::size_t, std::string> EventHub::emit_bounded(
    std::string_view event, const nlohmann::json& payload, const std::optional<EventTarget>& to) {
  // Counted before anything is copied: the listeners that take it, then its size once.
  const auto copies = static_cast<std::uint64_t>(std::ranges::count_if(
      listeners_, [&](const Listener& l) { return l.event == event && takes(l, to); }));
  // No listener takes it: nothing is queued, so no size check is made.
  if (copies == 0) return 0;
  const std::uint64_t each = delivery_bytes(event, payload);
  // The check is given the bytes already waiting, one copy's size and the number of copies; three
  // copies of the 11-byte "ping" add 33.
  if (auto fits = admit_event_bytes(queued_bytes_, each, copies); !fits) {
    return std::unexpected(fits.error());
  }
  return queue(event, payload, to, each);
}

// The byte count is reset together with the queue, so it always describes what is still queued.
std::vector<Delivery> EventHub::take() {
  queued_bytes_ = 0;
  return std::exchange(queue_, {});
}

// The application's listeners have their own limit check and their own id sequence.
std::expected<std::uint64_t, std::string> EventHub::app_listen(std::string event) {
  if (auto room = admit_listener(app_listeners_.size()); !room) {
    return std::unexpected(room.error());
  }
  app_listeners_.emplace_back(++last_app_id_, std::move(event));
  return last_app_id_;
}

bool EventHub::app_unlisten(std::string_view event, double id) {
  const auto it = std::ranges::find_if(app_listeners_, [&](const auto& l) {
    return static_cast<double>(l.first) == id && l.second == event;
  });
  if (it == app_listeners_.end()) return false;
  app_listeners_.erase(it);
  return true;
}

// The ids keep counting, so an id from the old document never names a new listener.
void EventHub::clear() {
  listeners_.clear();
  queue_.clear();
  queued_bytes_ = 0;
  app_listeners_.clear();
}

std::optional<PageReply> run_event_operation(const Args& args, EventHub& hub) {
  for (const Op& op : kOps) {
    if (op.name == args.command()) return op.run(args, hub);
  }
  return std::nullopt;
}

// After a prevention at t=0, a request at t=4s closes now; one at t=6s asks the page again when it
// has listeners.
CloseGate::Step CloseGate::request(bool has_listeners, Clock::time_point now) {
  if (waiting_) return Step::ignore;  // the page is still being asked
  // The player asks again soon after the page said no: the player wins.
  if (prevented_at_ && now - *prevented_at_ <= kInsistWithin) approved_ = true;
  // approved_ stays set after a close is let through, so the window's own close that follows
  // passes too.
  if (approved_ || !has_listeners) return Step::close_now;
  waiting_ = true;
  return Step::wait;
}

// An answer that comes when nothing is waiting, such as after a timeout, changes nothing and
// returns false.
bool CloseGate::answer(bool prevented, Clock::time_point now) {
  if (!waiting_) return false;
  waiting_ = false;
  approved_ = !prevented;
  if (prevented) prevented_at_ = now;
  return approved_;
}

// Waiting for an answer is treated as a timeout; otherwise approval is reset, but prevented_at_ is
// kept.
bool CloseGate::new_document() {
  if (waiting_) return timed_out();
  approved_ = false;
  return false;
}

// A timeout approves the close, so an unanswering page cannot keep the window open.
bool CloseGate::timed_out() {
  if (!waiting_) return false;
  waiting_ = false;
  approved_ = true;
  return true;
}

}  // namespace tavro::host
