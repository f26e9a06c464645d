#pragma once
// The document in a web view as the host keeps it, on every backend: the handles it gave out,
// its budgets, its listeners and their queue, the close question and the window's events. A
// backend drives it through a few calls (a page document began, the window asks to close, the
// page answered, a timer ran out, the window changed, a later turn came) and lends it a port for
// what only the engine and the window system can do. Everything is dropped when the web view
// begins a new document (navigation, reload) and when the view goes, so nothing the page made
// outlives the page.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/common/engine.hpp"
#include "host/common/events.hpp"
#include "host/common/menus.hpp"
#include "host/common/page_limits.hpp"
#include "host/common/resources.hpp"
#include "host/common/window_events.hpp"
#include "host/common/workers.hpp"

namespace tavro::host {

// The page's editing commands a predefined menu item runs in the focused document.
enum class EditCommand { copy, cut, paste, select_all, undo, redo };

// What the document needs from its backend. Calls that end in the window closing
// (close_window, quit) may destroy the document before they return: the document makes them
// last.
class DocumentPort {
 public:
  virtual ~DocumentPort() = default;

  // ---- the page ---------------------------------------------------------------------------
  // Sends deliveries to the page (`batch`: [[listener id, event, payload], …], in order). With
  // `question` the batch asks close question `question`, which the page answers (close_answer).
  // False when nothing could reach the page (no web view, no page script in it yet).
  virtual bool send(const nlohmann::json& batch, std::optional<std::uint64_t> question) = 0;
  // Calls PageDocument::flush() on a later turn of the loop; false when it cannot.
  virtual bool schedule_flush() = 0;
  // Calls PageDocument::close_deadline() once `wait` has passed, unless stopped first.
  virtual void start_close_timer(std::chrono::milliseconds wait) = 0;
  virtual void stop_close_timer() = 0;
  // Drops what the document shows (its menu bar and pop-ups) before its handles go.
  virtual void drop_shown() = 0;

  // ---- the window (the predefined menu actions and the close) -----------------------------
  // Closes the window through its own close request, which the gate lets pass when it approved.
  virtual void close_window() = 0;
  virtual void edit(EditCommand command) = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // The display mode the window asked for last (a request may still be on its way).
  virtual bool fullscreen() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void quit() = 0;
  virtual void show_about() = 0;
};

// How long a page that listens for "close_requested" may take to answer before the window
// closes anyway: a hung page must not keep the player from closing it.
inline constexpr std::chrono::milliseconds kCloseAnswerWithin{3000};

// The event batch's JSON: [[listener id, event, payload], …], in order.
nlohmann::json delivery_batch(const std::vector<Delivery>& deliveries);

class PageDocument {
 public:
  using Clock = std::chrono::steady_clock;

  // `port` must outlive the document (declared before it in the backend's state).
  PageDocument(DocumentPort& port, std::string window_label, std::string webview_label);
  // Drops the document without closing anything.
  ~PageDocument();
  PageDocument(const PageDocument&) = delete;
  PageDocument& operator=(const PageDocument&) = delete;

  // The web view began a new document: the old one's state goes, in order (what is shown, the
  // handles, the listeners and their queue). A close question the old document had not answered
  // closes the window: the page that was asked is gone, and a page that does not answer does not
  // keep the window open (so flipping between documents cannot swallow the player's close).
  void document_committed();

  // ---- events -----------------------------------------------------------------------------
  // An event of the host's own (a menu item, a tray click, a drop) to every listener of it.
  void emit_host_event(std::string_view event, const nlohmann::json& payload);
  // Something was queued: the deliveries go out on a later turn (one batch for a whole burst).
  void events_changed();
  // The later turn: sends what is queued.
  void flush();

  // ---- the close question -------------------------------------------------------------------
  // The player (or the window system) asks to close the window: true when it closes now; false
  // when it stays open for now (the page is asked, or is being asked).
  bool close_requested(Clock::time_point now = Clock::now());
  // The page's answer to close question `question`.
  void close_answer(std::uint64_t question, bool prevented, Clock::time_point now = Clock::now());
  // The close timer ran out.
  void close_deadline();

  // ---- the window's events ------------------------------------------------------------------
  // A reading of the window (coalesced by the backend to one per turn of its loop): the page
  // hears what changed since the last reading, as events about this window. The first reading
  // only sets the start; readings span documents, so a new document's first event compares with
  // the window as it really was.
  void window_read(const WindowFacts& now);

  // ---- menus ------------------------------------------------------------------------------
  // What activating a menu item means (activate_menu_item): the host's own action, or the
  // "menu" event to the page.
  void run_menu_outcome(const std::variant<PredefinedAction, nlohmann::json>& outcome);

  // ---- the document's state, for the operations ---------------------------------------------
  DocumentLife life;      // renewed with each document: late work for the last one keeps nothing
  ImageBudget images;     // before the handles: the images give their share back as they go
  MenuBudget menu_nodes;  // so do the menu nodes
  ResourceTable resources;
  EventHub events;

 private:
  // Drops the document's state; true when a close question was pending.
  bool drop();

  DocumentPort& port_;
  std::string window_label_;
  CloseGate gate_;
  std::uint64_t question_ = 0;  // the number of the close question asked last
  bool flush_scheduled_ = false;
  std::optional<WindowFacts> last_facts_;
};

// The document's part of the operations: its state, held by the page document, and an image
// decoder that is a plain function. A backend adds its menus and its tray.
class HeldDocument : public DocumentEngine {
 public:
  HeldDocument(PageDocument& page, ImageDecoder decoder)
      : page_(page), decoder_(std::move(decoder)) {}

  ResourceTable& resources() final { return page_.resources; }
  EventHub* events() final { return &page_.events; }
  void events_changed() final { page_.events_changed(); }
  const ImageDecoder* image_decoder() final { return &decoder_; }
  ImageBudget& image_budget() final { return page_.images; }
  MenuBudget& menu_budget() final { return page_.menu_nodes; }
  std::weak_ptr<const void> life() const final { return page_.life.watch(); }

 protected:
  PageDocument& page() { return page_; }

 private:
  PageDocument& page_;
  const ImageDecoder decoder_;
};

}  // namespace tavro::host
