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

std::expected<std::string, std::string> event_arg(const Args& args) {
  auto name = args.string("event");
  if (!name) return name;
  if (auto bad = invalid_event_name(*name)) return std::unexpected(args.error("event", *bad));
  return name;
}

std::expected<EventTarget, std::string> target_value(const Args& args, const json& v) {
  if (!v.is_object()) return std::unexpected(args.mismatch("target", v, "a target object"));
  const auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) {
    return std::unexpected(args.error("target", "a target needs a kind: any, window or webview"));
  }
  const std::string k = kind->get<std::string>();
  if (k == "any") return EventTarget{};
  if (k != "window" && k != "webview") {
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

PageReply listen(const Args& args, EventHub& hub) {
  ArgReader read(args);
  auto event = read.get([&] { return event_arg(args); });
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
  const auto event = read.get([&] { return event_arg(args); });
  const auto id = read.u64("id");
  read.get([&] { return hub.unlisten(event, id); });
  if (!read) return read.failure();
  return ok(nullptr);
}

json payload_arg(const Args& args) {
  const json* p = args.optional("payload");
  return p != nullptr ? *p : json(nullptr);
}

PageReply emit(const Args& args, EventHub& hub) {
  auto event = event_arg(args);
  if (!event) return std::unexpected(event.error());
  hub.emit(*event, payload_arg(args), std::nullopt);
  return ok(nullptr);
}

PageReply emit_to(const Args& args, EventHub& hub) {
  ArgReader read(args);
  const json* t = read.get([&] { return args.value("target"); });
  const auto target = read.get([&] { return target_value(args, *t); });
  const auto event = read.get([&] { return event_arg(args); });
  if (!read) return read.failure();
  hub.emit(event, payload_arg(args), target);
  return ok(nullptr);
}

struct Op {
  std::string_view name;
  PageReply (*run)(const Args&, EventHub&);
};

constexpr Op kOps[] = {
    {"event.listen", listen},
    {"event.unlisten", unlisten},
    {"event.emit", emit},
    {"event.emit_to", emit_to},
};

}  // namespace

std::optional<std::string> invalid_event_name(std::string_view name) {
  if (name.empty()) return "an event name cannot be empty";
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

bool EventHub::takes(const Listener& l, const std::optional<EventTarget>& to) const {
  if (!to || to->kind == EventTarget::Kind::any) return true;  // to everyone
  // Sent to one window or web view: only a document living there hears it, and there every
  // listener for any target or for exactly that one.
  const std::string& here = to->kind == EventTarget::Kind::window ? window_label_ : webview_label_;
  if (to->label != here) return false;
  return l.target.kind == EventTarget::Kind::any || l.target == *to;
}

std::size_t EventHub::emit(std::string_view event, const nlohmann::json& payload,
                           const std::optional<EventTarget>& to) {
  std::size_t count = 0;
  for (const Listener& l : listeners_) {
    if (l.event != event || !takes(l, to)) continue;
    queue_.push_back(Delivery{l.id, std::string(event), payload});
    ++count;
  }
  return count;
}

std::vector<Delivery> EventHub::take() {
  return std::exchange(queue_, {});
}

void EventHub::clear() {
  listeners_.clear();
  queue_.clear();
}

std::optional<PageReply> run_event_operation(const Args& args, EventHub& hub) {
  for (const Op& op : kOps) {
    if (op.name == args.command()) return op.run(args, hub);
  }
  return std::nullopt;
}

CloseGate::Step CloseGate::request(bool has_listeners, Clock::time_point now) {
  if (waiting_) return Step::ignore;  // the page is still being asked
  // The player asks again soon after the page said no: the player wins.
  if (prevented_at_ && now - *prevented_at_ <= kInsistWithin) approved_ = true;
  if (approved_ || !has_listeners) return Step::close_now;
  waiting_ = true;
  return Step::wait;
}

bool CloseGate::answer(bool prevented, Clock::time_point now) {
  if (!waiting_) return false;
  waiting_ = false;
  approved_ = !prevented;
  if (prevented) prevented_at_ = now;
  return approved_;
}

bool CloseGate::new_document() {
  if (waiting_) return timed_out();
  approved_ = false;
  return false;
}

bool CloseGate::timed_out() {
  if (!waiting_) return false;
  waiting_ = false;
  approved_ = true;
  return true;
}

}  // namespace tavro::host
