// The document state of a Win32 window: the page document's port (web messages to the page,
// posted messages and a window timer for its later turns and close question) and the window
// messages that drive it.

#include "host/win32/document_win32.hpp"

#include "host/win32/menu_win32.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace tavro::host::win32 {
namespace {

// Posted to the window: send the queued deliveries; read the window's facts.
constexpr UINT kFlushEvents = WM_APP + 20;
constexpr UINT kReadWindow = WM_APP + 21;
constexpr UINT_PTR kCloseTimer = 0x7A01;
constexpr std::size_t kGoneTokensKept = 16;

// Windows 10 20H1 and later; older systems refuse it, and keep the light title bar.
constexpr DWORD kImmersiveDarkMode = 20;

constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The page's editing commands by the names its document runs them under (the engine has no
// editing commands of its own).
constexpr std::array<std::string_view, 6> kEditCommands = {"copy",      "cut",  "paste",
                                                           "selectAll", "undo", "redo"};
static_assert(static_cast<std::size_t>(EditCommand::redo) + 1 == kEditCommands.size());

WindowFacts read_facts(Win32HostWindow& window) {
  RECT client{};
  RECT frame{};
  ::GetClientRect(window.hwnd(), &client);
  ::GetWindowRect(window.hwnd(), &frame);
  return WindowFacts{
      .width = static_cast<int>(client.right - client.left),
      .height = static_cast<int>(client.bottom - client.top),
      .position = std::pair{static_cast<int>(frame.left), static_cast<int>(frame.top)},
      .focused = window.focused(),
      .scale_factor = window.display().scale(),
      .dark = system_dark_theme(),
  };
}

// Asks for a reading on a later turn (one for any number of messages before it): a drag or a
// mode switch sends a burst of size and move messages.
void schedule_reading(Win32Document& doc) {
  if (doc.reading_posted) return;
  doc.reading_posted = ::PostMessageW(doc.window.hwnd(), kReadWindow, 0, 0) != 0;
}

bool is_theme_setting(LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  return area != nullptr && std::wstring_view(area) == L"ImmersiveColorSet";
}

}  // namespace

// ---- the port ---------------------------------------------------------------------------------

bool Win32DocumentPort::send(const nlohmann::json& batch, std::optional<std::uint64_t> question) {
  // No token yet: no page script has spoken in this document, so nobody there listens.
  if (!doc_.token || !doc_.window.webview) return false;
  doc_.window.webview->PostWebMessageAsJson(
      widen(events_message(*doc_.token, batch, question)).c_str());
  return true;
}

bool Win32DocumentPort::schedule_flush() {
  return ::PostMessageW(doc_.window.hwnd(), kFlushEvents, 0, 0) != 0;
}

void Win32DocumentPort::start_close_timer(std::chrono::milliseconds wait) {
  ::SetTimer(doc_.window.hwnd(), kCloseTimer, static_cast<UINT>(wait.count()), nullptr);
}

void Win32DocumentPort::stop_close_timer() {
  ::KillTimer(doc_.window.hwnd(), kCloseTimer);
}

void Win32DocumentPort::drop_shown() {
  doc_.menus.reset();
}

void Win32DocumentPort::close_window() {
  // Through WM_CLOSE again: the page document lets the close it approved pass.
  ::PostMessageW(doc_.window.hwnd(), WM_CLOSE, 0, 0);
}

void Win32DocumentPort::edit(EditCommand command) {
  if (!doc_.window.webview) return;
  const std::string script = "document.execCommand(\"" +
                             std::string(kEditCommands[static_cast<std::size_t>(command)]) + "\")";
  doc_.window.webview->ExecuteScript(widen(script).c_str(), nullptr);
}

void Win32DocumentPort::minimize() {
  ::ShowWindow(doc_.window.hwnd(), SW_MINIMIZE);
}

void Win32DocumentPort::toggle_maximize() {
  const HWND hwnd = doc_.window.hwnd();
  ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
}

bool Win32DocumentPort::fullscreen() const {
  return doc_.window.display().fullscreen();
}

void Win32DocumentPort::set_fullscreen(bool on) {
  (void)doc_.window.set_fullscreen_borderless(on);  // fails only once the window is gone
}

void Win32DocumentPort::quit() {
  doc_.window.app().request_exit(0);
}

void Win32DocumentPort::show_about() {
  const StaticContext& context = doc_.window.app().context();
  const std::wstring title = widen(context.product_name);
  const std::wstring text =
      widen(context.product_name + " " + context.version + "\n\n" + context.description);
  ::MessageBoxW(doc_.window.hwnd(), text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

// ---- the document -----------------------------------------------------------------------------

Win32Document::Win32Document(Win32HostWindow& window)
    : window(window), page(port, std::string(window.label()), std::string(window.webview_label())) {
  page.window_read(read_facts(window));
}

Win32Document::~Win32Document() = default;

void Win32Document::committed() {
  if (token) {
    if (gone_tokens.size() == kGoneTokensKept) gone_tokens.erase(gone_tokens.begin());
    gone_tokens.push_back(*std::move(token));
  }
  token.reset();
  page.document_committed();  // last: may close the window
}

Win32Document& document_state(Win32HostWindow& window) {
  if (!window.document) window.document = std::make_unique<Win32Document>(window);
  return *window.document;
}

void document_committed(Win32HostWindow& window) {
  ++window.documents;
  if (window.document) window.document->committed();
}

bool from_current_document(Win32HostWindow& window, const PageMessage& message) {
  if (!message.document) return true;
  Win32Document& doc = document_state(window);
  if (std::ranges::find(doc.gone_tokens, *message.document) != doc.gone_tokens.end()) return false;
  if (!doc.token) doc.token = *message.document;
  if (*doc.token != *message.document) return false;
  if (message.close_answer) {
    doc.page.close_answer(message.close_answer->question, message.close_answer->prevented);
  }
  return true;
}

std::optional<LRESULT> document_window_message(Win32HostWindow& window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  Win32Document* doc = window.document.get();
  switch (message) {
    case kFlushEvents:
      if (doc != nullptr) doc->page.flush();
      return 0;
    case kReadWindow:
      if (doc != nullptr) {
        doc->reading_posted = false;
        doc->page.window_read(read_facts(window));
      }
      return 0;
    case WM_SETTINGCHANGE:
      if (!is_theme_setting(lparam)) return std::nullopt;
      apply_title_bar_theme(window.hwnd());
      [[fallthrough]];
    case WM_ACTIVATE:
      if (message == WM_ACTIVATE) window.set_active(LOWORD(wparam) != WA_INACTIVE);
      [[fallthrough]];
    case WM_SIZE:
    case WM_MOVE:
    case WM_DPICHANGED:
      if (doc != nullptr) schedule_reading(*doc);
      return std::nullopt;
    case WM_CLOSE:
      if (doc == nullptr || doc->page.close_requested()) return std::nullopt;
      return 0;
    case WM_COMMAND:  // an item of the menu bar
      if (doc != nullptr && doc->menus && doc->menus->on_command(wparam)) return 0;
      return std::nullopt;
    case WM_TIMER:
      if (wparam != kCloseTimer) return std::nullopt;
      if (doc != nullptr) doc->page.close_deadline();
      return 0;
    default:
      return std::nullopt;
  }
}

bool system_dark_theme() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  // Missing (older systems, a fresh profile): light, as Windows shows it then.
  if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                     nullptr, &light, &size) != ERROR_SUCCESS) {
    return false;
  }
  return light == 0;
}

void apply_title_bar_theme(HWND hwnd) {
  const BOOL dark = system_dark_theme() ? TRUE : FALSE;
  ::DwmSetWindowAttribute(hwnd, kImmersiveDarkMode, &dark, sizeof(dark));
}

}  // namespace tavro::host::win32
