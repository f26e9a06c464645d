#pragma once
// What one window keeps of its engine beyond the controller, and the care for its page that the
// Linux host gives too: where a crashed page goes (the game again once, or the shell's "stopped"
// page), a new web view after the browser process ended, new-window requests to the default
// browser, the shell's own origin served by the host, and host responses read off the UI thread.
// The decisions are the host core's (page_care.hpp, new_windows.hpp, shell_pages.hpp).

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/page_care.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {

// The event registrations on one web view, removed together when it goes (the samples' way:
// every add_X keeps its token for the remove_X).
class EventTokens {
 public:
  EventTokens() = default;
  EventTokens(const EventTokens&) = delete;
  EventTokens& operator=(const EventTokens&) = delete;
  ~EventTokens() { remove_all(); }

  template <class Source, class Handler>
  HRESULT add(Source* source,
              HRESULT (STDMETHODCALLTYPE Source::*add_fn)(Handler*, EventRegistrationToken*),
              HRESULT (STDMETHODCALLTYPE Source::*remove_fn)(EventRegistrationToken),
              Handler* handler) {
    EventRegistrationToken token{};
    const HRESULT result = (source->*add_fn)(handler, &token);
    if (SUCCEEDED(result)) {
      removers_.push_back(
          [held = ComPtr<Source>(source), remove_fn, token] { (held.Get()->*remove_fn)(token); });
    }
    return result;
  }

  // Makes `fn` the handler of the event `add_fn` registers (the handler's type is the one
  // `add_fn` takes), kept until remove_all.
  template <class Source, class Handler, class Fn>
  HRESULT on(Source* source,
             HRESULT (STDMETHODCALLTYPE Source::*add_fn)(Handler*, EventRegistrationToken*),
             HRESULT (STDMETHODCALLTYPE Source::*remove_fn)(EventRegistrationToken), Fn fn) {
    ComPtr<Handler> handler;
    handler.Attach(make_handler<Handler>(std::move(fn)));
    return add(source, add_fn, remove_fn, handler.Get());
  }

  // A registration made elsewhere, removed with the others.
  template <class Source>
  void keep(Source* source, HRESULT (STDMETHODCALLTYPE Source::*remove_fn)(EventRegistrationToken),
            EventRegistrationToken token) {
    removers_.push_back(
        [held = ComPtr<Source>(source), remove_fn, token] { (held.Get()->*remove_fn)(token); });
  }

  void remove_all() {
    for (auto& remove : removers_) remove();
    removers_.clear();
  }

 private:
  std::vector<std::function<void()>> removers_;
};

struct WebViewCare {
  WebViewCare(Win32App& app, HMODULE loader_module, EngineStart engine_start,
              MainWindowSpec main_window);

  HMODULE loader;
  EngineStart start;
  MainWindowSpec window_spec;
  PageCare page;
  ComPtr<ICoreWebView2Environment> environment;
  // The main frame's navigations under way, by the engine's id, with the address each asked for:
  // a failed one is told by its id alone.
  std::map<UINT64, std::string> navigations;
  EventTokens tokens;  // on the current web view
};

// The origin of the shell's own pages ("https://tavro.localhost").
std::string_view shell_origin();

// Runs `task` on the UI thread once the engine handler running now has returned. Callable from
// any thread once ensure_ui_tasks() has run on the UI thread; `task` must hold no engine object
// (it is destroyed on the calling thread when the UI thread's queue is gone).
void run_on_ui_thread(std::function<void()> task);
void ensure_ui_tasks();

// The page's care on a new web view: committed documents, process failures, new-window
// requests.
void watch_webview(Win32App& app, HWND hwnd, ICoreWebView2* webview, WebViewCare& care);

// The network is available again: the window loads what failed when it shows the unreachable
// page and nothing is loading.
void retry_unreachable_page(Win32HostWindow& window);

// Hands `response` to the engine as the request's answer.
void respond(ICoreWebView2Environment* environment,
             ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeResponse& response);

// Answers a request under the shell's origin (true), or leaves it (false).
bool serve_shell_origin(Win32App& app, ICoreWebView2Environment* environment,
                        ICoreWebView2WebResourceRequestedEventArgs* args, std::string_view uri);

// Runs `handler` on a worker thread and answers the request from the UI thread with what it
// gives (the request's deferral keeps the engine waiting meanwhile).
void answer_later(Win32App& app, ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeHandler& handler,
                  SchemeRequest request);

// webview2_host.cpp: a new environment, controller and web view for the window after the old
// one's browser process ended, loading `address`.
void recreate_webview(Win32App& app, HWND hwnd, std::string address);

}  // namespace tavro::host::win32
