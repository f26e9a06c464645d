// Listeners by name and target, in-order delivery, document lifetime, and the close gate.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/events.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;
using Kind = EventTarget::Kind;

// Keeps only the listener ids of the queued deliveries, in their queue order.
std::vector<std::uint64_t> listeners_of(const std::vector<Delivery>& d) {
  std::vector<std::uint64_t> out;
  for (const auto& each : d) out.push_back(each.listener);
  return out;
}

// The hub is built with its window's label and its web view's label. A listener with an empty
// target hears every emit. One with a target hears only emits aimed at it. The "pong" listener
// never hears "ping".
TEST(EventHub, TargetsDecideWhoHears) {
  EventHub hub("main", "main-view");
  const auto any = hub.listen("ping", {});
  const auto window = hub.listen("ping", {Kind::window, "main"});
  const auto view = hub.listen("ping", {Kind::webview, "main-view"});
  const auto other = hub.listen("ping", {Kind::window, "other"});
  hub.listen("pong", {});

  struct Case {
    const char* name;
    std::optional<EventTarget> to;
    std::vector<std::uint64_t> heard;
  };
  const Case cases[] = {
      {"to everyone", std::nullopt, {any, window, view, other}},
      {"to any", EventTarget{}, {any, window, view, other}},
      {"to this window", EventTarget{Kind::window, "main"}, {any, window}},
      {"to this web view", EventTarget{Kind::webview, "main-view"}, {any, view}},
      {"to another window", EventTarget{Kind::window, "other"}, {}},
      {"to a web view by the window's label", EventTarget{Kind::webview, "main"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // emit() returns the number of deliveries it queued, and take() drains them in the order the
    // listeners were added.
    EXPECT_EQ(hub.emit("ping", 1, c.to), c.heard.size());
    EXPECT_EQ(listeners_of(hub.take()), c.heard);
  }
}

// Each emit queues one delivery per listener in listen order. A burst therefore interleaves: a
// then b for event 0, a then b for event 1, and so on.
TEST(EventHub, ABurstKeepsItsOrder) {
  EventHub hub("main", "main");
  const auto a = hub.listen("n", {});
  const auto b = hub.listen("n", {});
  for (int i = 0; i < 10000; ++i) hub.emit("n", i, std::nullopt);
  const auto all = hub.take();
  ASSERT_EQ(all.size(), 20000u);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(all[2 * i], (Delivery{a, "n", i}));
    ASSERT_EQ(all[2 * i + 1], (Delivery{b, "n", i}));
  }
  // take() leaves nothing pending.
  EXPECT_FALSE(hub.pending());
}

TEST(EventHub, UnlistenAndDocumentEnd) {
  EventHub hub("main", "main");
  const auto a = hub.listen("x", {});
  // Unlisten checks the event name too: an id listening to "x" is not found under "y".
  EXPECT_EQ(hub.unlisten("y", a),
            std::unexpected("no listener " + std::to_string(a) + " for event y"));
  ASSERT_TRUE(hub.unlisten("x", a));
  EXPECT_FALSE(hub.unlisten("x", a));
  EXPECT_FALSE(hub.has_listeners("x"));
  const auto b = hub.listen("x", {});
  hub.emit("x", nullptr, std::nullopt);
  hub.clear();  // navigation: listeners and undelivered events go
  EXPECT_FALSE(hub.pending());
  EXPECT_EQ(hub.emit("x", nullptr, std::nullopt), 0u);
  // clear() drops the listeners and their queued events, but the id counter keeps counting.
  EXPECT_GT(hub.listen("x", {}), b);  // ids are never handed out twice
}

TEST(EventOperations, ShapesAndRefusals) {
  EventHub hub("main", "main");
  // Dereferences the outer result, since every name used here is an event operation.
  auto call = [&](std::string_view name, const json& args) -> PageReply {
    const PagePayload payload = args;
    return *run_event_operation(Args(payload, name), hub);
  };
  auto err = [](std::string key, std::string_view cmd, std::string detail) -> PageReply {
    return std::unexpected(invalid_args_text(key, cmd, detail));
  };
  // A fresh hub hands out ids from 1, returned as JSON text.
  EXPECT_EQ(call("event.listen", {{"event", "menu"}}), JsonText{"1"});
  EXPECT_EQ(call("event.listen",
                 {{"event", "a:b/c-d_e"}, {"target", {{"kind", "window"}, {"label", "main"}}}}),
            JsonText{"2"});
  EXPECT_EQ(call("event.emit", {{"event", "menu"}, {"payload", {{"id", "x"}}}}), JsonText{"null"});
  EXPECT_EQ(call("event.emit_to",
                 {{"target", {{"kind", "window"}, {"label", "main"}}}, {"event", "a:b/c-d_e"}}),
            JsonText{"null"});
  EXPECT_EQ(hub.take(),
            (std::vector<Delivery>{{1, "menu", {{"id", "x"}}}, {2, "a:b/c-d_e", nullptr}}));
  EXPECT_EQ(call("event.unlisten", {{"event", "menu"}, {"id", 1}}), JsonText{"null"});

  // Each refused call fails with the invalid-args text naming the bad key. The last case fails
  // because listener 1 was already removed above.
  const std::pair<std::pair<const char*, json>, PageReply> cases[] = {
      {{"event.listen", {{"event", ""}}},
       err("event", "event.listen", "an event name cannot be empty")},
      {{"event.emit", {{"event", "a b"}}},
       err("event", "event.emit", "event names may only hold letters, digits and - / : _")},
      {{"event.listen", {{"event", "x"}, {"target", "main"}}},
       err("target", "event.listen", R"(invalid type: string "main", expected a target object)")},
      {{"event.emit_to", {{"event", "x"}, {"target", {{"kind", "window"}}}}},
       err("target", "event.emit_to", "a window target needs a label")},
      {{"event.emit_to", {{"event", "x"}, {"target", {{"kind", "app"}}}}},
       err("target", "event.emit_to",
           R"(unknown target kind "app", expected any, window or webview)")},
      {{"event.emit_to", {{"event", "x"}}},
       err("target", "event.emit_to", "command event.emit_to missing required key target")},
      {{"event.unlisten", {{"event", "menu"}, {"id", 1}}},
       std::unexpected(std::string("no listener 1 for event menu"))},
  };
  for (const auto& [c, reply] : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second.dump());
    EXPECT_EQ(call(c.first, c.second), reply);
  }
  // No refused call queued a delivery.
  EXPECT_FALSE(hub.pending());
}

// request(has listeners, time) decides a close. answer(prevented, time) returns true only when the
// window should close.
TEST(CloseGate, AskTheListenersFirst) {
  CloseGate gate;
  const auto t0 = CloseGate::Clock::now();
  EXPECT_EQ(gate.request(false, t0), CloseGate::Step::close_now);  // nobody listens
  EXPECT_EQ(gate.request(true, t0), CloseGate::Step::wait);
  // While the listeners are being asked, a second request is ignored, not queued.
  EXPECT_EQ(gate.request(true, t0), CloseGate::Step::ignore);  // a second click while asking
  EXPECT_FALSE(gate.answer(true, t0));                         // prevented: stays open
  EXPECT_FALSE(gate.waiting());
  // Asked again once the player's insisting time is over (within it, see CloseRule).
  EXPECT_EQ(gate.request(true, t0 + CloseGate::kInsistWithin + std::chrono::seconds(1)),
            CloseGate::Step::wait);
  EXPECT_TRUE(gate.answer(false));  // not prevented: closes
  EXPECT_FALSE(gate.timed_out());   // a late deadline changes nothing
  // The host's own close that follows is let through, listeners or not.
  EXPECT_EQ(gate.request(true), CloseGate::Step::close_now);
}

TEST(CloseGate, NoAnswerInTimeCloses) {
  CloseGate gate;
  EXPECT_EQ(gate.request(true), CloseGate::Step::wait);
  // With a question still open, timed_out() returns true, and the wait ends as a close.
  EXPECT_TRUE(gate.timed_out());
  // The gate is no longer waiting, so this answer is ignored and returns false.
  EXPECT_FALSE(gate.answer(true));  // a late answer changes nothing
  EXPECT_EQ(gate.request(true), CloseGate::Step::close_now);
}

}  // namespace
}  // namespace tavro::host
