// The WebView2 glue: environment, controller, page API, command bridge and schemes. Decisions are
// made by the plain functions of bridge_logic.hpp; this file only moves data between them and the
// engine's COM interfaces. Every callback arrives on the UI thread (the thread's apartment).

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/reports/log.hpp"
#include "host/win32/bridge_logic.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/document_widgets.hpp"
#include "host/win32/document_win32.hpp"
#include "host/win32/engine_defaults.hpp"
#include "host/win32/menu_accelerators.hpp"
#include "host/win32/webview_care.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {
namespace {

// The engine's arguments: the default text of the host, which lets the game's audio start
// without a user gesture. Nothing is added to it.
constexpr wchar_t kBrowserArguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";

using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// A string the engine frees with CoTaskMemFree.
LPWSTR co_string(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return out;
}

std::string take_co_string(LPWSTR text) {
  std::string out = text != nullptr ? narrow(text) : std::string();
  ::CoTaskMemFree(text);
  return out;
}

// Every failure of the engine's start-up ends here: a window closed by the player meanwhile is no
// failure (the loop ends by itself, with status 0); otherwise the failure's line and status 3,
// as a failed setup ends.
void fail_start(Win32App& app, HWND hwnd, const char* what, HRESULT result) {
  if (app.window_for(hwnd) == nullptr) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  HookedApp::report_setup_failure(std::string(what) + " (HRESULT " + code + ")");
  app.exit_now(3);
}

// ---- environment options: the arguments and the custom scheme -------------------------------

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = co_string(name_);
    return S_OK;
  }
  // Answers are served to any origin (the asset handler's open cross-origin policy).
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *origins = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR)));
    if (*origins == nullptr) return E_OUTOFMEMORY;
    (*origins)[0] = co_string(L"*");
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  // tavroasset://localhost/<path>: the address has a host.
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  ~SchemeRegistration() = default;
  std::wstring name_;
};

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  explicit EnvironmentOptions(const std::vector<std::wstring>& schemes) {
    for (const auto& name : schemes) schemes_.emplace_back().Attach(new SchemeRegistration(name));
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    *value = co_string(kBrowserArguments);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  // No language of our own (the engine follows the system's), as Microsoft's options object.
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    *value = co_string(target_runtime_version());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(sizeof(void*) * (schemes_.empty() ? 1 : schemes_.size())));
    if (*registrations == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      (*registrations)[i] = schemes_[i].Get();
      schemes_[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  ~EnvironmentOptions() = default;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

// ---- the bridge and the schemes -------------------------------------------------------------

void post_reply(ICoreWebView2* webview, const std::string& message) {
  webview->PostWebMessageAsJson(widen(message).c_str());
}

// The path of each of a message's additional objects, in order; nullopt for one that is not a
// file (the page passed null, say).
std::vector<std::optional<std::string>> additional_paths(
    ICoreWebView2WebMessageReceivedEventArgs* args) {
  std::vector<std::optional<std::string>> out;
  ComPtr<ICoreWebView2WebMessageReceivedEventArgs2> args2;
  ComPtr<ICoreWebView2ObjectCollectionView> objects;
  UINT32 count = 0;
  if (FAILED(args->QueryInterface(__uuidof(ICoreWebView2WebMessageReceivedEventArgs2), &args2)) ||
      FAILED(args2->get_AdditionalObjects(&objects)) || !objects ||
      FAILED(objects->get_Count(&count))) {
    return out;
  }
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<IUnknown> object;
    ComPtr<ICoreWebView2File> file;
    LPWSTR path = nullptr;
    if (FAILED(objects->GetValueAtIndex(i, &object)) || !object || FAILED(object.As(&file)) ||
        FAILED(file->get_Path(&path))) {
      out.emplace_back();
      continue;
    }
    out.emplace_back(take_co_string(path));
  }
  return out;
}

// Files dropped on the current top-level document: its events, as the Linux host sends them.
void take_drop(Win32HostWindow& window, ICoreWebView2WebMessageReceivedEventArgs* args,
               DragPoint at) {
  for (const HostEvent& e : file_drop_events(at, additional_paths(args))) {
    document_state(window).page.emit_host_event(e.event, e.payload);
  }
}

// The answer to a call of the window's document, once it is ready: posted while the window's
// web view still shows that document (`document`), dropped otherwise, as the engine would post
// it to the next one.
void answer_call(Win32App& app, HWND hwnd, std::uint64_t document, double id,
                 const std::optional<std::string>& token, const PageReply& reply) {
  Win32HostWindow* window = app.window_for(hwnd);
  if (window == nullptr || window->documents != document || !window->webview) return;
  post_reply(window->webview.Get(), reply_message(id, reply, token));
}

// A message from the window's top-level document. One from a document that has gone (its token
// is not the current document's) is dropped, and so is an answer whose document went while the
// call ran or its work was done on a worker.
HRESULT on_message(Win32App& app, HWND hwnd, ICoreWebView2* sender,
                   ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  LPWSTR json = nullptr;
  args->get_Source(&source);
  const std::string source_text = take_co_string(source);
  if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
  const PageMessage page = parse_page_message(take_co_string(json));
  if (page.console) log_console_message(*page.console);
  Win32HostWindow* window = app.window_for(hwnd);
  if (window != nullptr && !from_current_document(*window, page)) return S_OK;
  if (page.drop && window != nullptr) take_drop(*window, args, *page.drop);
  if (!page.call) return S_OK;
  const BridgeMessage& message = *page.call;
  CallSite site;
  site.source = source_text;
  site.local = app.is_local_address(source_text);
  if (window == nullptr) {
    // No window of ours: no caller, refused at once, to the web view that sent it.
    post_reply(sender, reply_message(message.id,
                                     decide_call(message, site, app.context().access, nullptr,
                                                 command_runner(app.command_handler(), app)),
                                     page.document));
    return S_OK;
  }
  site.top_level = true;
  site.window_label = std::string(window->label());
  site.webview_label = std::string(window->webview_label());
  decide_call(
      message, site, app.context().access,
      [&](std::string_view name, const PagePayload& payload, ReplyTo reply) {
        app.run_operation(*window, name, payload, std::move(reply));
      },
      command_runner(app.command_handler(), app),
      [&app, hwnd, document = window->documents, id = message.id, token = page.document](
          PageReply reply) { answer_call(app, hwnd, document, id, token, reply); });
  return S_OK;
}

// A message from a frame inside the document: never admitted, answered with the refusal so that
// the frame's promise settles. A frame's drop is not the page's: nothing comes of it.
HRESULT on_frame_message(ICoreWebView2Frame* sender,
                         ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR json = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
  const PageMessage page = parse_page_message(take_co_string(json));
  if (page.console) log_console_message(*page.console);
  if (!page.call) return S_OK;
  const PageReply reply = decide_call(*page.call, CallSite{}, nullptr, nullptr, nullptr);
  ComPtr<ICoreWebView2Frame2> frame;
  if (SUCCEEDED(sender->QueryInterface(__uuidof(ICoreWebView2Frame2), &frame))) {
    frame->PostWebMessageAsJson(widen(reply_message(page.call->id, reply, page.document)).c_str());
  }
  return S_OK;
}

HRESULT on_resource(Win32App& app, ICoreWebView2Environment* environment,
                    ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request))) return S_OK;
  LPWSTR uri = nullptr;
  LPWSTR method = nullptr;
  request->get_Uri(&uri);
  request->get_Method(&method);
  SchemeRequest scheme_request{take_co_string(method), take_co_string(uri)};
  if (serve_shell_origin(app, environment, args, scheme_request.url)) return S_OK;
  for (const auto& [name, handler] : app.schemes()) {
    if (!is_scheme_request(scheme_request.url, name)) continue;
    // A handler may read a whole file: on a worker, so that the window keeps answering.
    answer_later(app, environment, args, handler, std::move(scheme_request));
    return S_OK;
  }
  return S_OK;
}

void add_resource_filter(ICoreWebView2* webview, const std::string& filter) {
  const std::wstring wide = widen(filter);
  // With the request source kinds, requests from frames and workers are served too.
  ComPtr<ICoreWebView2_22> webview22;
  if (SUCCEEDED(webview->QueryInterface(__uuidof(ICoreWebView2_22), &webview22))) {
    webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        wide.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    webview->AddWebResourceRequestedFilter(wide.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
}

// Everything on the new web view, in order; `address` is loaded only after the page API is in
// place, so the first document already has it. Every registration's token is kept in `care`.
void wire_webview(Win32App& app, HWND hwnd, ICoreWebView2Environment* environment,
                  ICoreWebView2* webview, WebViewCare& care, const std::string& address) {
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview->get_Settings(&settings))) {
    ComPtr<ICoreWebView2Settings2> settings2;
    if (SUCCEEDED(settings.As(&settings2))) {
      settings2->put_UserAgent(widen(care.window_spec.user_agent).c_str());
    }
  }
  const WindowRules& rules = app.context().window_rules;
  apply_engine_settings(webview, rules);

  EventTokens& tokens = care.tokens;
  using W = ICoreWebView2;
  using W4 = ICoreWebView2_4;
  using W11 = ICoreWebView2_11;
  if (ComPtr<W11> webview11; SUCCEEDED(webview->QueryInterface(__uuidof(W11), &webview11))) {
    tokens.on(webview11.Get(), &W11::add_ContextMenuRequested, &W11::remove_ContextMenuRequested,
              [&rules](W* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                return filter_context_menu(sender, args, rules);
              });
  }
  tokens.on(webview, &W::add_WebMessageReceived, &W::remove_WebMessageReceived,
            [&app, hwnd](W* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
              return on_message(app, hwnd, sender, args);
            });

  ComPtr<ICoreWebView2_4> webview4;
  if (SUCCEEDED(webview->QueryInterface(__uuidof(ICoreWebView2_4), &webview4))) {
    tokens.on(
        webview4.Get(), &W4::add_FrameCreated, &W4::remove_FrameCreated,
        [](W*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
          ComPtr<ICoreWebView2Frame> frame;
          ComPtr<ICoreWebView2Frame2> frame2;
          if (FAILED(args->get_Frame(&frame)) || FAILED(frame.As(&frame2))) return S_OK;
          ComPtr<ICoreWebView2FrameWebMessageReceivedEventHandler> on_frame_page_message;
          on_frame_page_message.Attach(
              make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(on_frame_message));
          // Held by the frame, which goes with its document.
          EventRegistrationToken frame_token{};
          frame2->add_WebMessageReceived(on_frame_page_message.Get(), &frame_token);
          return S_OK;
        });
    // The game needs no downloads, and a page or a foreign frame may not put files on the disk.
    tokens.on(webview4.Get(), &W4::add_DownloadStarting, &W4::remove_DownloadStarting,
              [](W*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                args->put_Cancel(TRUE);
                args->put_Handled(TRUE);
                return S_OK;
              });
  }
  watch_webview(app, hwnd, webview, care);

  for (const auto& [name, handler] : app.schemes()) {
    add_resource_filter(webview, https_filter(name));
    add_resource_filter(webview, scheme_filter(name));
  }
  // Everything under the shell's own origin is answered by the host, whatever asks for it.
  add_resource_filter(webview, std::string(kLocalHttpsPrefix) + "*");
  ComPtr<ICoreWebView2Environment> env(environment);
  tokens.on(webview, &W::add_WebResourceRequested, &W::remove_WebResourceRequested,
            [&app, env](W*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return on_resource(app, env.Get(), args);
            });

  ComPtr<ICoreWebView2> view(webview);
  const std::wstring start = widen(address);
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> then_navigate;
  then_navigate.Attach(
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [&app, hwnd, view, start](HRESULT result, LPCWSTR) -> HRESULT {
            if (FAILED(result)) {
              fail_start(app, hwnd, "cannot add the page API", result);
              return S_OK;
            }
            if (app.window_for(hwnd) == nullptr) return S_OK;  // closed meanwhile
            if (const HRESULT navigated = view->Navigate(start.c_str()); FAILED(navigated)) {
              fail_start(app, hwnd, "cannot load the start address", navigated);
            }
            return S_OK;
          }));
  if (const HRESULT added = webview->AddScriptToExecuteOnDocumentCreated(
          widen(page_api_script(log::debug_enabled())).c_str(), then_navigate.Get());
      FAILED(added)) {
    fail_start(app, hwnd, "cannot add the page API", added);
  }
}

// The controller is there: the web view in the window, wired, loading `address`.
HRESULT on_controller(Win32App& app, HWND hwnd, const std::string& address, HRESULT created,
                      ICoreWebView2Controller* controller) {
  Win32HostWindow* window = app.window_for(hwnd);
  if (window == nullptr || !window->care) {  // closed meanwhile
    if (controller != nullptr) controller->Close();
    return S_OK;
  }
  if (FAILED(created) || controller == nullptr) {
    fail_start(app, hwnd, "cannot create the web view", FAILED(created) ? created : E_POINTER);
    return S_OK;
  }
  ComPtr<ICoreWebView2> webview;
  if (const HRESULT got = controller->get_CoreWebView2(&webview); FAILED(got) || !webview) {
    controller->Close();
    fail_start(app, hwnd, "cannot reach the web view", FAILED(got) ? got : E_POINTER);
    return S_OK;
  }
  window->controller = controller;
  window->webview = webview;
  window->fit_webview();
  apply_controller_defaults(controller, app.context().window_rules);
  // The engine sees keys before the page: the menu bar's accelerators are taken here.
  window->care->tokens.keep(controller, &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
                            connect_menu_accelerators(*controller, [&app, hwnd](const KeyChord& k) {
                              Win32HostWindow* w = app.window_for(hwnd);
                              return w != nullptr && take_menu_key(*w, k);
                            }));
  wire_webview(app, hwnd, window->care->environment.Get(), webview.Get(), *window->care, address);
  return S_OK;
}

// The environment is there: a controller for the window.
HRESULT on_environment(Win32App& app, HWND hwnd, const std::string& address, HRESULT result,
                       ICoreWebView2Environment* environment) {
  Win32HostWindow* window = app.window_for(hwnd);
  if (window == nullptr || !window->care) return S_OK;  // closed meanwhile
  if (FAILED(result) || environment == nullptr) {
    fail_start(app, hwnd, "cannot start the WebView2 engine", FAILED(result) ? result : E_POINTER);
    return S_OK;
  }
  window->care->environment = environment;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> then;
  then.Attach(make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&app, hwnd, address](HRESULT created, ICoreWebView2Controller* controller) {
        return on_controller(app, hwnd, address, created, controller);
      }));
  if (const HRESULT asked = environment->CreateCoreWebView2Controller(hwnd, then.Get());
      FAILED(asked)) {
    fail_start(app, hwnd, "cannot create the web view", asked);
  }
  return S_OK;
}

// Asks the loader for an environment for the window's engine; the rest follows on the UI thread.
HRESULT start_environment(Win32App& app, HWND hwnd, WebViewCare& care, std::string address) {
  auto create =
      proc_address<CreateEnvironmentFn>(care.loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  std::vector<std::wstring> schemes;
  for (const auto& scheme : app.schemes()) schemes.push_back(widen(scheme.first));
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions(schemes));
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> then;
  then.Attach(make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&app, hwnd, address = std::move(address)](HRESULT result,
                                                 ICoreWebView2Environment* environment) {
        return on_environment(app, hwnd, address, result, environment);
      }));
  return create(nullptr, care.start.user_data_dir.c_str(), options.Get(), then.Get());
}

}  // namespace

std::optional<std::string> installed_engine_version(HMODULE loader) {
  auto version_of = proc_address<VersionFn>(loader, "GetAvailableCoreWebView2BrowserVersionString");
  if (version_of == nullptr) return std::nullopt;
  LPWSTR version = nullptr;
  if (FAILED(version_of(nullptr, &version)) || version == nullptr) {
    ::CoTaskMemFree(version);
    return std::nullopt;
  }
  return take_co_string(version);
}

void show_missing_runtime_dialog() {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
  config.pszWindowTitle = L"Tavro";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent =
      L"Could not find the WebView2 Runtime. Tavro needs it to show the game: please install "
      L"the Microsoft Edge WebView2 Runtime from "
      L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">Microsoft's "
      L"download page</a> and start Tavro again.\n\n"
      L"If the runtime is installed for another user account only, it must be installed for "
      L"this account as well.";
  config.pfCallback = [](HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) -> HRESULT {
    if (notification == TDN_HYPERLINK_CLICKED) {
      ::ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                      SW_SHOWNORMAL);
    }
    return S_OK;
  };
  ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

std::expected<void, std::string> create_webview(Win32App& app, Win32HostWindow& window,
                                                HMODULE loader, const EngineStart& start,
                                                const MainWindowSpec& window_spec) {
  if (proc_address<CreateEnvironmentFn>(loader, "CreateCoreWebView2EnvironmentWithOptions") ==
      nullptr) {
    return std::unexpected(
        std::string("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"));
  }
  ensure_ui_tasks();
  window.care = std::make_shared<WebViewCare>(app, loader, start, window_spec);
  const HRESULT result = start_environment(app, window.hwnd(), *window.care, window_spec.url);
  if (FAILED(result)) {
    char text[96];
    std::snprintf(text, sizeof(text), "cannot start the WebView2 engine (HRESULT 0x%08lx)",
                  static_cast<unsigned long>(result));
    return std::unexpected(std::string(text));
  }
  return {};
}

void recreate_webview(Win32App& app, HWND hwnd, std::string address) {
  Win32HostWindow* window = app.window_for(hwnd);
  if (window == nullptr || !window->care) return;
  // The old web view goes: its handlers, its controller (closed by the engine already; closed
  // again, which is harmless), its environment.
  window->care->tokens.remove_all();
  if (window->controller) window->controller->Close();
  window->webview.Reset();
  window->controller.Reset();
  window->care->environment.Reset();
  if (const HRESULT result = start_environment(app, hwnd, *window->care, std::move(address));
      FAILED(result)) {
    fail_start(app, hwnd, "cannot start the WebView2 engine again", result);
  }
}

}  // namespace tavro::host::win32
