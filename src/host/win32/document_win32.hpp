#pragma once
// What the host keeps for the document in a window's web view: the handles it gave out, the
// page's event listeners with their queue and the close question. All of it is dropped when the
// web view begins a new document (navigation, reload) and when the window goes, so nothing the
// page made outlives the page. Events reach the page as web messages (bridge_logic.hpp); the
// window's own events (host/common/window_events.hpp) come from its window messages.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/events.hpp"
#include "host/common/page_limits.hpp"
#include "host/common/resources.hpp"
#include "host/common/tray.hpp"
#include "host/common/window_events.hpp"
#include "host/common/workers.hpp"
#include "host/win32/bridge_logic.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {

class Win32Menus;

struct Win32Document {
  explicit Win32Document(Win32HostWindow& window);
  ~Win32Document();
  Win32Document(const Win32Document&) = delete;
  Win32Document& operator=(const Win32Document&) = delete;

  // Drops everything of the document: handles, listeners, queue and a pending close question.
  void reset();

  Win32HostWindow& window;
  DocumentLife life;      // renewed with each document: late work for the last one keeps nothing
  ImageBudget images;     // before the handles: the images give their share back as they go
  MenuBudget menu_nodes;  // so do the menu nodes
  std::unique_ptr<TrayHost> tray;     // made on first use; its icons are handles below
  std::unique_ptr<Win32Menus> menus;  // made on first use; the bar goes first in a reset
  ResourceTable resources;
  EventHub events;
  CloseGate close_gate;
  // The page script's token for this document, from its first message: a message or an answer
  // that names another document belongs to one that has gone.
  std::optional<std::string> token;
  // The tokens of the documents this web view showed before, latest last (a few: a message of
  // a gone document arrives soon after its end or never), so that a late one cannot pass for
  // the new document's first word.
  std::vector<std::string> gone_tokens;
  std::uint64_t close_question = 0;  // the number of the close question asked last
  bool flush_posted = false;
  // The window as the page last heard of it; kept across documents, so the first reading of a
  // new document compares with the window as it really was.
  std::optional<WindowFacts> last_facts;
  bool reading_posted = false;
};

// The state of the document now in `window`'s web view; made on first use.
Win32Document& document_state(Win32HostWindow& window);

// The web view began a new document: the old one's state is dropped.
void document_committed(Win32HostWindow& window);

// Whether a message from the page belongs to the document the web view shows: a message without
// a token (not from the page script) is taken as before; the first token after a new document
// began is that document's, unless it names a document that has gone. A close answer in it is
// taken here.
bool from_current_document(Win32HostWindow& window, const PageMessage& message);

// Sends what is queued on a later turn of the loop (one message for a whole burst).
void schedule_event_flush(Win32Document& document);

// The window messages the document's events need (size, moves, activation, scale, theme, the
// close, its own posted messages). A value: the message was handled and is answered with it.
std::optional<LRESULT> document_window_message(Win32HostWindow& window, UINT message, WPARAM wparam,
                                               LPARAM lparam);

// The system's app theme (HKCU ... Themes\Personalize, AppsUseLightTheme 0: dark).
bool system_dark_theme();
// The title bar follows the system's app theme.
void apply_title_bar_theme(HWND hwnd);

}  // namespace tavro::host::win32
