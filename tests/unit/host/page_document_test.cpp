// The page document against a recording port: the close question, the event batches, the reset
// of a new document, the window's events and the predefined menu actions, read off the calls a
// backend would make.

#include "host/common/page_document.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "recording_port.hpp"

namespace tavro::host {
namespace {

using namespace std::chrono_literals;
using fakes::RecordingPort;
using Lines = std::vector<std::string>;

// ---- the close question ---------------------------------------------------------------------

// One thing that happens to the document, `at` after the start.
struct Step {
  // The kind picks which PageDocument entry point run_close_case calls: close_requested,
  // close_answer, close_deadline, document_committed with a new listener, or emit_host_event.
  enum class Kind { close, answer, deadline, navigate, emit } kind;
  // Offset from the run's start; only close and answer steps pass a time.
  std::chrono::milliseconds at{0};
  // Questions are numbered from 1 in the order they are sent, so an answer can name an older
  // question.
  std::uint64_t question = 1;  // answer: which question it answers
  bool prevented = false;      // answer
};
Step close_at(std::chrono::milliseconds at) {
  return {Step::Kind::close, at};
}
Step answer(bool prevented, std::uint64_t question = 1) {
  return {Step::Kind::answer, 0ms, question, prevented};
}
// Stands for the timer firing: the run calls close_deadline directly instead of waiting the 3000
// ms.
constexpr Step kDeadline{Step::Kind::deadline};
constexpr Step kNavigate{Step::Kind::navigate};
constexpr Step kEmitMenu{Step::Kind::emit};

struct CloseCase {
  const char* what;
  bool listens;
  std::vector<Step> steps;
  Lines calls;  // the port's calls, with each close request's outcome in between
};

// reaches_page false makes the recording port report that no page can be reached, for cases with
// no web view or no page script.
Lines run_close_case(const CloseCase& c, bool reaches_page = true) {
  RecordingPort port;
  port.reaches_page = reaches_page;
  PageDocument doc(port, "main", "main");
  // A fixed time one hour past the clock's epoch makes every step's timing independent of when the
  // test runs.
  const auto t0 = PageDocument::Clock::time_point{} + 1h;
  if (c.listens) doc.events.listen("close_requested", {});
  // A menu listener is always registered so an emit step has someone to deliver to.
  doc.events.listen("menu", {});
  // Drops the calls made while setting up, so the expected lines begin with the first step.
  port.take();
  for (const Step& s : c.steps) {
    switch (s.kind) {
      case Step::Kind::close:
        // Each close request's outcome is logged between the port calls, which makes the order of
        // sends, timers and decisions visible.
        port.log.push_back(doc.close_requested(t0 + s.at) ? "= closes" : "= stays");
        break;
      case Step::Kind::answer:
        doc.close_answer(s.question, s.prevented, t0 + s.at);
        break;
      case Step::Kind::deadline:
        doc.close_deadline();
        break;
      case Step::Kind::navigate:
        doc.document_committed();
        // document_committed drops all listeners, so the new page must register again to be asked.
        if (c.listens) doc.events.listen("close_requested", {});  // the new page listens too
        break;
      case Step::Kind::emit:
        doc.emit_host_event("menu", {{"id", "save"}});
        break;
    }
  }
  return port.take();
}

TEST(PageDocument, TheCloseQuestion) {
  const CloseCase cases[] = {
      {"nobody listens: closes without asking", false, {close_at(0ms)}, {"= closes"}},
      {"the page lets it close",
       true,
       {close_at(0ms), answer(false), close_at(100ms)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "stop timer",
        "close window", "= closes"}},
      {"prevented: stays open",
       true,
       {close_at(0ms), answer(true)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "stop timer"}},
      {"prevented, the player insists within 5 s: closes without asking",
       true,
       {close_at(0ms), answer(true), close_at(4s)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "stop timer",
        "= closes"}},
      {"prevented, asked again much later",
       true,
       {close_at(0ms), answer(true), close_at(6s)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "stop timer",
        "send question 2 close_requested", "start timer 3000", "= stays"}},
      {"a second click while the page is asked",
       true,
       {close_at(0ms), close_at(500ms)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "= stays"}},
      {"no answer in time: closes; a late answer changes nothing",
       true,
       {close_at(0ms), kDeadline, answer(true), close_at(3100ms)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "stop timer",
        "close window", "= closes"}},
      {"an answer to an earlier question is not this one's",
       true,
       {close_at(0ms), answer(true), close_at(6s), answer(false, 1), answer(true, 2)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "stop timer",
        "send question 2 close_requested", "start timer 3000", "= stays", "stop timer"}},
      // A page that flips between documents while it is asked cannot swallow the close.
      {"asked, a new document comes: the unanswered close closes the window",
       true,
       {close_at(0ms), kNavigate, close_at(2s)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "drop shown",
        "stop timer", "close window", "= closes"}},
      {"prevented, then the page reloads: the player's next close still wins",
       true,
       {close_at(0ms), answer(true), kNavigate, close_at(1s)},
       {"send question 1 close_requested", "start timer 3000", "= stays", "stop timer",
        "drop shown", "stop timer", "= closes"}},
      {"a new document without a question closes nothing",
       true,
       {kNavigate, close_at(0ms)},
       {"drop shown", "stop timer", "send question 1 close_requested", "start timer 3000",
        "= stays"}},
      {"what was emitted before the question reaches the page first",
       true,
       {kEmitMenu, close_at(0ms)},
       {"schedule flush", "send menu", "send question 1 close_requested", "start timer 3000",
        "= stays"}},
  };
  // SCOPED_TRACE labels any failure with the case's description.
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_close_case(c), c.calls);
  }
}

TEST(PageDocument, NoPageToAskClosesAtOnce) {
  // No web view, or no page script in it yet: nobody can prevent the close, and nothing waits.
  const CloseCase c{"", true, {close_at(0ms), close_at(100ms)}, {}};
  // With no page to reach, the first close logs a refused send and closes; the second close closes
  // too with no further port call.
  EXPECT_EQ(run_close_case(c, false), (Lines{"send refused", "= closes", "= closes"}));
}

// ---- events ---------------------------------------------------------------------------------

TEST(PageDocument, OneBatchPerTurnInOrder) {
  RecordingPort port;
  PageDocument doc(port, "main", "main");
  doc.events.listen("menu", {});
  doc.events.listen("tray", {});
  doc.emit_host_event("menu", {{"id", "a"}});
  doc.emit_host_event("tray", {{"id", "t"}});
  doc.emit_host_event("menu", {{"id", "b"}});
  // No listener for "nobody", so nothing is queued and no extra flush is scheduled.
  doc.emit_host_event("nobody", nullptr);  // no listener: nothing queued
  // Three emits ask for only one flush turn.
  EXPECT_EQ(port.take(), (Lines{"schedule flush"}));
  doc.flush();
  // The single batch keeps emit order: menu, tray, menu.
  EXPECT_EQ(port.take(), (Lines{"send menu tray menu"}));
  doc.flush();  // nothing left
  EXPECT_EQ(port.take(), Lines{});
  doc.emit_host_event("menu", nullptr);  // a later turn is asked for again
  // After a flush empties the queue, the next emit schedules a new turn.
  EXPECT_EQ(port.take(), (Lines{"schedule flush"}));
}

TEST(PageDocument, BatchShape) {
  // Each delivery becomes [listener id, event name, payload]; a null payload stays null, and no
  // deliveries give an empty array.
  const std::vector<Delivery> deliveries{{3, "menu", {{"id", "x"}}}, {4, "tray", nullptr}};
  EXPECT_EQ(delivery_batch(deliveries),
            nlohmann::json::parse(R"([[3,"menu",{"id":"x"}],[4,"tray",null]])"));
  EXPECT_EQ(delivery_batch({}), nlohmann::json::array());
}

TEST(PageDocument, ANewDocumentDropsTheOldOnesState) {
  RecordingPort port;
  PageDocument doc(port, "main", "main");
  // A weak handle to the document's life; it expires when a new document commits.
  const auto before = doc.life.watch();
  doc.events.listen("menu", {});
  doc.emit_host_event("menu", nullptr);
  // A minimal resource, only there to show the resource list is emptied.
  struct Held final : Resource {
    std::string_view kind() const override { return "held"; }
  };
  doc.resources.add(std::make_shared<Held>());
  port.take();
  doc.document_committed();
  // What is shown goes before the handles; nothing of the old document is sent later.
  EXPECT_EQ(port.take(), (Lines{"drop shown", "stop timer"}));
  // The old life has ended, so anything holding it sees it gone.
  EXPECT_TRUE(before.expired());
  EXPECT_FALSE(doc.events.pending());
  EXPECT_FALSE(doc.events.has_listeners("menu"));
  EXPECT_EQ(doc.resources.size(), 0u);
  // The flush turn scheduled before the commit arrives and finds nothing, since the queue was
  // cleared.
  doc.flush();  // the turn asked for before comes: nothing to send
  doc.events.listen("menu", {});
  doc.emit_host_event("menu", nullptr);  // the old document's pending turn does not hold this
  // The old pending turn does not cover the new document's emit, so a fresh turn is scheduled.
  EXPECT_EQ(port.take(), (Lines{"schedule flush"}));
}

TEST(PageDocument, GoingWithTheViewClosesNothing) {
  RecordingPort port;
  {
    PageDocument doc(port, "main", "main");
    doc.events.listen("close_requested", {});
    // With a listener, the first close is asked of the page and returns false; the document is
    // then destroyed with the question open.
    ASSERT_FALSE(doc.close_requested());
    port.take();
  }
  // Destruction only drops what is shown and stops the timer; no "close window" call follows.
  EXPECT_EQ(port.take(), (Lines{"drop shown", "stop timer"}));
}

// ---- the window's events --------------------------------------------------------------------

TEST(PageDocument, WindowReadingsSendWhatChanged) {
  RecordingPort port;
  PageDocument doc(port, "main", "main");
  // Three listeners: resized on this window, resized on another window, and focus_changed with no
  // target.
  const auto this_window = doc.events.listen("resized", {EventTarget::Kind::window, "main"});
  doc.events.listen("resized", {EventTarget::Kind::window, "other"});
  const auto any = doc.events.listen("focus_changed", {});
  const WindowFacts start{.width = 800, .height = 600, .position = std::pair{10, 10}};
  // The first reading only records a baseline, so no events are queued.
  doc.window_read(start);  // the first reading only sets the start
  EXPECT_FALSE(doc.events.pending());
  doc.window_read(start);  // nothing changed
  EXPECT_FALSE(doc.events.pending());
  WindowFacts now = start;
  now.width = 1024;
  now.focused = true;
  doc.window_read(now);
  // Only the width and focus changed: the resized event goes to this window's listener, not
  // "other", and focus goes to the untargeted one, in that order.
  EXPECT_EQ(doc.events.take(),
            (std::vector<Delivery>{{this_window, "resized", size_json(1024, 600)},
                                   {any, "focus_changed", {{"focused", true}}}}));
  // Readings span documents: the new one hears only what changes after.
  doc.document_committed();
  // The last reading survives the commit, so the new listener hears nothing until a value changes.
  const auto next = doc.events.listen("resized", {});
  doc.window_read(now);
  EXPECT_FALSE(doc.events.pending());
  now.height = 700;
  doc.window_read(now);
  // Height 600 to 700 is a change, sent with the full size 1024 by 700.
  EXPECT_EQ(doc.events.take(), (std::vector<Delivery>{{next, "resized", size_json(1024, 700)}}));
}

// ---- the predefined menu actions ------------------------------------------------------------

TEST(PageDocument, PredefinedActionsRunInTheWindow) {
  // Each action with the port calls it should cause; a separator causes none.
  const std::pair<PredefinedAction, Lines> cases[] = {
      {PredefinedAction::separator, {}},
      {PredefinedAction::copy, {"edit copy"}},
      {PredefinedAction::cut, {"edit cut"}},
      {PredefinedAction::paste, {"edit paste"}},
      {PredefinedAction::select_all, {"edit select_all"}},
      {PredefinedAction::undo, {"edit undo"}},
      {PredefinedAction::redo, {"edit redo"}},
      {PredefinedAction::minimize, {"minimize"}},
      {PredefinedAction::maximize, {"toggle maximize"}},
      {PredefinedAction::fullscreen, {"fullscreen on"}},
      {PredefinedAction::close_window, {"close window"}},
      {PredefinedAction::quit, {"quit"}},
      {PredefinedAction::about, {"about"}},
  };
  for (const auto& [action, calls] : cases) {
    SCOPED_TRACE(std::string(predefined_name(action)));
    RecordingPort port;
    PageDocument doc(port, "main", "main");
    // Clears the construction calls so only the action's calls are compared.
    port.take();
    doc.run_menu_outcome(action);
    EXPECT_EQ(port.take(), calls);
  }
  // Fullscreen toggles the mode the window asked for last.
  RecordingPort port;
  // With the window already fullscreen, the action asks for fullscreen off.
  port.fullscreen_now = true;
  PageDocument doc(port, "main", "main");
  doc.run_menu_outcome(PredefinedAction::fullscreen);
  EXPECT_EQ(port.take(), (Lines{"fullscreen off"}));
}

TEST(PageDocument, AnItemOfThePageIsAMenuEvent) {
  RecordingPort port;
  PageDocument doc(port, "main", "main");
  const auto id = doc.events.listen("menu", {});
  // A JSON outcome is delivered as a menu event whose payload is the whole object, rid included.
  doc.run_menu_outcome(nlohmann::json{{"id", "save"}, {"rid", 7}});
  EXPECT_EQ(doc.events.take(), (std::vector<Delivery>{{id, "menu", {{"id", "save"}, {"rid", 7}}}}));
}

}  // namespace
}  // namespace tavro::host
