#pragma once
// What the host keeps for the document in a window's web view: the page document of the host
// core (handles, listeners, the close question, common/page_document.hpp), driven from the
// window's messages and the page's web messages, with the menus and tray icons shown for it.
// The page document drops the document's state when the web view begins a new document
// (navigation, reload) and when the window goes, so nothing the page made outlives the page.
// Events reach the page as web messages (bridge_logic.hpp); the window's own events
// (host/common/window_events.hpp) come from its window messages.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/page_document.hpp"
#include "host/common/tray.hpp"
#include "host/win32/bridge_logic.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {

class Win32Menus;
struct Win32Document;

// The Win32 port of the page document: web messages to the page, posted window messages for
// later turns, a window timer for the close question, WM_CLOSE for the close.
class Win32DocumentPort final : public DocumentPort {
 public:
  explicit Win32DocumentPort(Win32Document& doc) : doc_(doc) {}

  bool send(const nlohmann::json& batch, std::optional<std::uint64_t> question) override;
  bool schedule_flush() override;
  void start_close_timer(std::chrono::milliseconds wait) override;
  void stop_close_timer() override;
  void drop_shown() override;
  void close_window() override;
  void edit(EditCommand command) override;
  void minimize() override;
  void toggle_maximize() override;
  bool fullscreen() const override;
  void set_fullscreen(bool on) override;
  void quit() override;
  void show_about() override;

 private:
  Win32Document& doc_;
};

struct Win32Document {
  explicit Win32Document(Win32HostWindow& window);
  ~Win32Document();
  Win32Document(const Win32Document&) = delete;
  Win32Document& operator=(const Win32Document&) = delete;

  // A new document began: the old one's token joins the gone ones, and its state goes.
  void committed();

  Win32HostWindow& window;
  std::unique_ptr<TrayHost> tray;     // made on first use; its icons are the page's handles
  std::unique_ptr<Win32Menus> menus;  // made on first use; the page document drops it first
  Win32DocumentPort port{*this};      // before the page document, which uses it to its end
  PageDocument page;
  // The page script's token for this document, from its first message: a message or an answer
  // that names another document belongs to one that has gone.
  std::optional<std::string> token;
  // The tokens of the documents this web view showed before, latest last (a few: a message of
  // a gone document arrives soon after its end or never), so that a late one cannot pass for
  // the new document's first word.
  std::vector<std::string> gone_tokens;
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

// The window messages the document's events need (size, moves, activation, scale, theme, the
// close, its own posted messages). A value: the message was handled and is answered with it.
std::optional<LRESULT> document_window_message(Win32HostWindow& window, UINT message, WPARAM wparam,
                                               LPARAM lparam);

// The system's app theme (HKCU ... Themes\Personalize, AppsUseLightTheme 0: dark).
bool system_dark_theme();
// The title bar follows the system's app theme.
void apply_title_bar_theme(HWND hwnd);

}  // namespace tavro::host::win32
