#include "host/win32/webview_care.hpp"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "host/common/new_windows.hpp"
#include "host/common/shell_pages.hpp"
#include "host/win32/bridge_logic.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/document_win32.hpp"
#include "host/win32/gdi_holders.hpp"

namespace tavro::host::win32 {
namespace {

using Clock = PageCare::Clock;

std::string text_of(LPWSTR text) {
  std::string out = text != nullptr ? narrow(text) : std::string();
  ::CoTaskMemFree(text);
  return out;
}

// ---- tasks for the UI thread ------------------------------------------------------------------

constexpr wchar_t kTaskWindowClass[] = L"TavroEngineTasks";
constexpr UINT kRunTask = WM_APP + 21;
std::atomic<HWND> g_task_window{nullptr};

LRESULT CALLBACK task_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- responses read on a worker ---------------------------------------------------------------

// A request waiting for its answer: the engine's objects, touched on the UI thread only, and the
// answer once read.
struct Pending {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
  ComPtr<ICoreWebView2Environment> environment;
  std::optional<SchemeResponse> response;
};

std::map<std::uint64_t, Pending>& pending() {
  static std::map<std::uint64_t, Pending> waiting;  // the UI thread's
  return waiting;
}

// What the worker gets: plain data and the handler, which may run on any thread.
struct ReadJob {
  Win32App* app;
  const SchemeHandler* handler;
  SchemeRequest request;
  std::uint64_t id;
};

// Reads run side by side; the answers reach the engine in the order the requests came, as when
// they were read one by one.
void finish(std::uint64_t id, SchemeResponse response) {
  const auto it = pending().find(id);
  if (it == pending().end()) return;
  it->second.response = std::move(response);
  while (!pending().empty() && pending().begin()->second.response) {
    const Pending done = std::move(pending().begin()->second);
    pending().erase(pending().begin());
    respond(done.environment.Get(), done.args.Get(), *done.response);
    done.deferral->Complete();
  }
}

void CALLBACK run_read(PTP_CALLBACK_INSTANCE, void* data) {
  std::unique_ptr<ReadJob> job(static_cast<ReadJob*>(data));
  auto response = std::make_shared<SchemeResponse>((*job->handler)(*job->app, job->request));
  run_on_ui_thread([id = job->id, response] { finish(id, std::move(*response)); });
}

// ---- process failures -------------------------------------------------------------------------

// The engine's failures that stop the game's page, as the host core names them. A frame's
// renderer, the GPU process and the other helpers recover by themselves or leave the page
// running; an unresponsive renderer is not ended (as on Linux, nothing is done about it).
struct FailureCase {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  StopReason reason;
};
constexpr std::array kPageStops{
    FailureCase{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, StopReason::crashed},
};

std::optional<StopReason> page_stop(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const auto* it = std::ranges::find(kPageStops, kind, &FailureCase::kind);
  if (it == kPageStops.end()) return std::nullopt;
  return it->reason;
}

HRESULT on_process_failed(Win32App& app, HWND hwnd, ICoreWebView2* sender,
                          ICoreWebView2ProcessFailedEventArgs* args) {
  Win32HostWindow* window = app.window_for(hwnd);
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (window == nullptr || !window->care || FAILED(args->get_ProcessFailedKind(&kind))) {
    return S_OK;
  }
  PageCare& page = window->care->page;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The web view is closed for good: a new one, after this handler, on the page's address
    // (or the "stopped" page when the game had not settled).
    std::string address =
        page.stopped(StopReason::crashed, Clock::now()).value_or(page.start_address());
    run_on_ui_thread([&app, hwnd, address = std::move(address)]() mutable {
      recreate_webview(app, hwnd, std::move(address));
    });
    return S_OK;
  }
  if (const auto next = page.stopped(page_stop(kind), Clock::now())) {
    sender->Navigate(widen(*next).c_str());
  }
  return S_OK;
}

// A document of the main frame began: what the host kept for the old one goes (an error page is
// a new document too), and the page's care hears of it (the engine's error pages are not the
// game's).
HRESULT on_content_loading(Win32App& app, HWND hwnd, ICoreWebView2* sender,
                           ICoreWebView2ContentLoadingEventArgs* args) {
  Win32HostWindow* window = app.window_for(hwnd);
  if (window != nullptr) document_committed(*window);
  BOOL error_page = FALSE;
  if (window == nullptr || !window->care ||
      (SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page)) {
    return S_OK;
  }
  LPWSTR source = nullptr;
  if (FAILED(sender->get_Source(&source))) {
    window->care->page.committed(std::nullopt, Clock::now());
    return S_OK;
  }
  window->care->page.committed(text_of(source), Clock::now());
  return S_OK;
}

// The engine's web error statuses as the shell's load errors, with words for the page's details.
struct WebError {
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  LoadError kind;
  std::string_view text;
};

constexpr std::array kWebErrors{
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadError::host_not_found,
             "the host name could not be resolved"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadError::connection_refused,
             "the server could not be reached"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadError::timed_out,
             "the connection timed out"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadError::offline,
             "the server is unreachable"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadError::offline,
             "the network is disconnected"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, LoadError::connection_lost,
             "the connection was aborted"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadError::connection_lost,
             "the connection was reset"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
             LoadError::insecure, "the certificate's name does not match the host"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadError::insecure,
             "the certificate has expired"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, LoadError::insecure,
             "the client certificate contains errors"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, LoadError::insecure,
             "the certificate has been revoked"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadError::insecure,
             "the certificate is invalid"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, LoadError::cancelled,
             "the load was cancelled"},
    // A server asking for credentials answered: the page's business, not reachability.
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
             LoadError::not_network, "the server asks for credentials"},
    WebError{COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED,
             LoadError::not_network, "the proxy asks for credentials"},
};

LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status, std::string uri) {
  const auto known = std::ranges::find(kWebErrors, status, &WebError::status);
  if (known == kWebErrors.end()) {
    return LoadFailure{LoadError::other_network, std::move(uri),
                       "the page could not be loaded (web error " +
                           std::to_string(static_cast<int>(status)) + ")"};
  }
  return LoadFailure{known->kind, std::move(uri), std::string(known->text)};
}

// A failed load of the main frame: the shell's "cannot reach the game" page where its rules say
// so; otherwise the engine's own handling stays.
HRESULT on_navigation_completed(Win32App& app, HWND hwnd, ICoreWebView2* sender,
                                ICoreWebView2NavigationCompletedEventArgs* args) {
  Win32HostWindow* window = app.window_for(hwnd);
  UINT64 id = 0;
  if (window == nullptr || !window->care || FAILED(args->get_NavigationId(&id))) return S_OK;
  auto& navigations = window->care->navigations;
  const auto started = navigations.find(id);
  if (started == navigations.end()) return S_OK;
  const std::string uri = std::move(started->second);
  navigations.erase(started);
  BOOL success = TRUE;
  if (FAILED(args->get_IsSuccess(&success)) || success) return S_OK;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  if (const auto page = window->care->page.load_failed(load_failure(status, uri))) {
    sender->Navigate(widen(*page).c_str());
  }
  return S_OK;
}

// Remembers what each main-frame navigation asked for, until it completes. A file: address is
// never loaded: the page script keeps a dropped file from the engine, this is the backstop for
// a drop on a document without the script (the engine's own error page, say). Its completion,
// a cancelled load, is no failure of the game's: it was never remembered.
HRESULT on_navigation_starting(Win32App& app, HWND hwnd,
                               ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = text_of(uri);
  if (is_file_address(address)) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  Win32HostWindow* window = app.window_for(hwnd);
  UINT64 id = 0;
  if (window == nullptr || !window->care || FAILED(args->get_NavigationId(&id))) return S_OK;
  window->care->navigations[id] = std::move(address);
  return S_OK;
}

// Never a popup of the engine's: a user's http(s) link goes to the default browser, after this
// handler (ShellExecute may run a message loop of its own).
HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  LPWSTR uri = nullptr;
  BOOL user = FALSE;
  if (FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = text_of(uri);
  if (FAILED(args->get_IsUserInitiated(&user)) || !opens_in_browser(address, user != FALSE)) {
    return S_OK;
  }
  run_on_ui_thread([wide = widen(address)] {
    ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
  return S_OK;
}

}  // namespace

WebViewCare::WebViewCare(Win32App& app, HMODULE loader_module, EngineStart engine_start,
                         MainWindowSpec main_window)
    : loader(loader_module),
      start(std::move(engine_start)),
      window_spec(std::move(main_window)),
      page(app.context().window_rules, window_spec.url, std::string(kLocalHttpsPrefix),
           std::string(shell_origin())) {}

std::string_view shell_origin() {
  return kLocalHttpsPrefix.substr(0, kLocalHttpsPrefix.size() - 1);  // without the last "/"
}

void ensure_ui_tasks() {
  if (g_task_window.load() != nullptr) return;
  // Kept for the process's life: tasks may be posted until it ends.
  g_task_window = message_window(kTaskWindowClass, task_window_proc).release();
}

void run_on_ui_thread(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  const HWND window = g_task_window.load();
  if (window == nullptr || !::PostMessageW(window, kRunTask, 0, reinterpret_cast<LPARAM>(held))) {
    delete held;  // the loop has ended: nothing waits for it any more
  }
}

void watch_webview(Win32App& app, HWND hwnd, ICoreWebView2* webview, WebViewCare& care) {
  using W = ICoreWebView2;
  EventTokens& tokens = care.tokens;
  tokens.on(webview, &W::add_ContentLoading, &W::remove_ContentLoading,
            [&app, hwnd](W* sender, ICoreWebView2ContentLoadingEventArgs* args) {
              return on_content_loading(app, hwnd, sender, args);
            });
  tokens.on(webview, &W::add_ProcessFailed, &W::remove_ProcessFailed,
            [&app, hwnd](W* sender, ICoreWebView2ProcessFailedEventArgs* args) {
              return on_process_failed(app, hwnd, sender, args);
            });
  tokens.on(webview, &W::add_NavigationStarting, &W::remove_NavigationStarting,
            [&app, hwnd](W*, ICoreWebView2NavigationStartingEventArgs* args) {
              return on_navigation_starting(app, hwnd, args);
            });
  tokens.on(webview, &W::add_NavigationCompleted, &W::remove_NavigationCompleted,
            [&app, hwnd](W* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
              return on_navigation_completed(app, hwnd, sender, args);
            });
  tokens.on(webview, &W::add_NewWindowRequested, &W::remove_NewWindowRequested,
            [](W*, ICoreWebView2NewWindowRequestedEventArgs* args) { return on_new_window(args); });
}

void retry_unreachable_page(Win32HostWindow& window) {
  if (!window.care || !window.webview) return;
  // A main-frame navigation not yet completed is a load under way.
  const bool loading = !window.care->navigations.empty();
  if (const auto retry = window.care->page.network_back(loading)) {
    window.webview->Navigate(widen(*retry).c_str());
  }
}

void respond(ICoreWebView2Environment* environment,
             ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeResponse& response) {
  ComPtr<IStream> body;
  if (response.file) {
    // Read from the file as the engine takes it in, never held whole in memory.
    if (FAILED(::SHCreateStreamOnFileEx(response.file->path.c_str(),
                                        STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                        FALSE, nullptr, &body))) {
      body.Reset();
    }
  } else {
    body.Attach(::SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
  }
  ComPtr<ICoreWebView2WebResourceResponse> engine_response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(
          body.Get(), response.status, widen(reason_phrase(response.status)).c_str(),
          widen(headers_block(response)).c_str(), &engine_response))) {
    args->put_Response(engine_response.Get());
  }
}

bool serve_shell_origin(Win32App& app, ICoreWebView2Environment* environment,
                        ICoreWebView2WebResourceRequestedEventArgs* args, std::string_view uri) {
  const auto path = shell_path_of(uri, shell_origin());
  if (!path) return false;
  // Built into the program: no file to read, answered at once.
  respond(environment, args, shell_file_response(app.context(), *path));
  return true;
}

void answer_later(Win32App& app, ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeHandler& handler,
                  SchemeRequest request) {
  static std::uint64_t last_id = 0;
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral)) || deferral == nullptr) {
    respond(environment, args, handler(app, request));
    return;
  }
  const std::uint64_t id = ++last_id;
  pending().emplace(id, Pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), deferral,
                                ComPtr<ICoreWebView2Environment>(environment), std::nullopt});
  auto job = std::make_unique<ReadJob>(ReadJob{&app, &handler, std::move(request), id});
  if (::TrySubmitThreadpoolCallback(run_read, job.get(), nullptr)) {
    job.release();  // the worker's now
    return;
  }
  finish(id, handler(app, job->request));
}

}  // namespace tavro::host::win32
