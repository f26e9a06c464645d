// The document state of a Win32 window and its events to the page: deliveries leave the
// document's queue in order, batched on a later turn of the loop, as one web message per burst;
// closing the window asks the page first when it listens for "close_requested".

#include "host/win32/document_win32.hpp"

#include "host/win32/menu_win32.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace tavro::host::win32 {
namespace {

// Posted to the window: send the queued deliveries; read the window's facts.
constexpr UINT kFlushEvents = WM_APP + 20;
constexpr UINT kReadWindow = WM_APP + 21;
constexpr UINT_PTR kCloseTimer = 0x7A01;
constexpr std::size_t kGoneTokensKept = 16;

// How long a page that listens for "close_requested" may take to answer before the window
// closes anyway: a hung page must not keep the player from closing it.
constexpr UINT kCloseAnswerMs = 3000;

// Windows 10 20H1 and later; older systems refuse it, and keep the light title bar.
constexpr DWORD kImmersiveDarkMode = 20;

constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void post_to_page(Win32Document& doc, const std::string& message) {
  if (doc.window.webview) doc.window.webview->PostWebMessageAsJson(widen(message).c_str());
}

void flush(Win32Document& doc) {
  doc.flush_posted = false;
  if (!doc.events.pending()) return;
  const auto deliveries = doc.events.take();
  // No token yet: no page script has spoken in this document, so nobody there listens.
  if (doc.token) post_to_page(doc, events_message(*doc.token, deliveries));
}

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

void read_window(Win32Document& doc) {
  doc.reading_posted = false;
  const WindowFacts now = read_facts(doc.window);
  if (doc.last_facts) {
    // About this window: a listener that named another window does not hear it.
    const EventTarget to{EventTarget::Kind::window, std::string(doc.window.label())};
    for (const WindowEvent& e : window_events_between(*doc.last_facts, now)) {
      doc.events.emit(e.event, e.payload, to);
    }
    schedule_event_flush(doc);
  }
  doc.last_facts = now;
}

// Asks for a reading on a later turn (one for any number of messages before it): a drag or a
// mode switch sends a burst of size and move messages.
void schedule_reading(Win32Document& doc) {
  if (doc.reading_posted) return;
  doc.reading_posted = ::PostMessageW(doc.window.hwnd(), kReadWindow, 0, 0) != 0;
}

void close_window(Win32Document& doc) {
  // Through WM_CLOSE again: the gate lets the close it approved pass.
  ::PostMessageW(doc.window.hwnd(), WM_CLOSE, 0, 0);
}

void stop_close_timer(Win32Document& doc) {
  ::KillTimer(doc.window.hwnd(), kCloseTimer);
}

std::optional<LRESULT> on_close(Win32Document& doc) {
  switch (doc.close_gate.request(doc.events.has_listeners("close_requested"))) {
    case CloseGate::Step::close_now:
      return std::nullopt;
    case CloseGate::Step::ignore:
      return 0;
    case CloseGate::Step::wait:
      break;
  }
  if (!doc.token || !doc.window.webview) return std::nullopt;
  flush(doc);  // what was emitted before comes first
  doc.events.emit("close_requested", nullptr, std::nullopt);
  const auto deliveries = doc.events.take();
  post_to_page(doc, events_message(*doc.token, deliveries, ++doc.close_question));
  ::SetTimer(doc.window.hwnd(), kCloseTimer, kCloseAnswerMs, nullptr);
  return 0;
}

void on_close_answer(Win32Document& doc, const PageMessage::CloseAnswer& answer) {
  if (answer.question != doc.close_question || !doc.close_gate.waiting()) return;
  stop_close_timer(doc);
  if (doc.close_gate.answer(answer.prevented)) close_window(doc);
}

void on_close_deadline(Win32Document& doc) {
  stop_close_timer(doc);
  if (doc.close_gate.timed_out()) close_window(doc);
}

bool is_theme_setting(LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  return area != nullptr && std::wstring_view(area) == L"ImmersiveColorSet";
}

}  // namespace

Win32Document::Win32Document(Win32HostWindow& window)
    : window(window),
      events(std::string(window.label()), std::string(window.webview_label())),
      last_facts(read_facts(window)) {}

Win32Document::~Win32Document() {
  reset();
}

void Win32Document::reset() {
  life.renew();
  menus.reset();  // what is shown goes first, then the handles
  resources.close_all();
  stop_close_timer(*this);
  close_gate.new_document();
  events.clear();
  flush_posted = false;
  if (token) {
    if (gone_tokens.size() == kGoneTokensKept) gone_tokens.erase(gone_tokens.begin());
    gone_tokens.push_back(*std::move(token));
  }
  token.reset();
}

Win32Document& document_state(Win32HostWindow& window) {
  if (!window.document) window.document = std::make_unique<Win32Document>(window);
  return *window.document;
}

void document_committed(Win32HostWindow& window) {
  ++window.documents;
  if (window.document) window.document->reset();
}

bool from_current_document(Win32HostWindow& window, const PageMessage& message) {
  if (!message.document) return true;
  Win32Document& doc = document_state(window);
  if (std::ranges::find(doc.gone_tokens, *message.document) != doc.gone_tokens.end()) return false;
  if (!doc.token) doc.token = *message.document;
  if (*doc.token != *message.document) return false;
  if (message.close_answer) on_close_answer(doc, *message.close_answer);
  return true;
}

void schedule_event_flush(Win32Document& document) {
  if (document.flush_posted || !document.events.pending()) return;
  document.flush_posted = ::PostMessageW(document.window.hwnd(), kFlushEvents, 0, 0) != 0;
}

std::optional<LRESULT> document_window_message(Win32HostWindow& window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  Win32Document* doc = window.document.get();
  switch (message) {
    case kFlushEvents:
      if (doc != nullptr) flush(*doc);
      return 0;
    case kReadWindow:
      if (doc != nullptr) read_window(*doc);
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
      return doc != nullptr ? on_close(*doc) : std::nullopt;
    case WM_COMMAND:  // an item of the menu bar
      if (doc != nullptr && doc->menus && doc->menus->on_command(wparam)) return 0;
      return std::nullopt;
    case WM_TIMER:
      if (wparam != kCloseTimer) return std::nullopt;
      if (doc != nullptr) on_close_deadline(*doc);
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
