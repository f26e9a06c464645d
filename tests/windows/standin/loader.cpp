// The loader's two entry points, as WebView2Loader.dll exports them.

#include <cwchar>
#include <sstream>

#include "engine.hpp"

namespace standin {
namespace {

// Dotted versions compared number by number ("120.0.2210.91" < "144.0.3719.77").
int compare_versions(const std::wstring& a, const std::wstring& b) {
  std::wistringstream left(a), right(b);
  for (int i = 0; i < 4; ++i) {
    unsigned long x = 0, y = 0;
    wchar_t dot;
    left >> x;
    right >> y;
    if (x != y) return x < y ? -1 : 1;
    left >> dot;
    right >> dot;
  }
  return 0;
}

// Converts a string the callee allocated with the COM allocator to UTF-8, then frees it. The
// caller must neither use nor free `text` afterwards.
std::string take(LPWSTR text) {
  std::string out = utf8(text);
  ::CoTaskMemFree(text);
  return out;
}

// Reads the options as the engine does: every value through its getter; null stays null.
json read_options(ICoreWebView2EnvironmentOptions* options, std::wstring* target) {
  if (options == nullptr) return nullptr;
  json out = json::object();
  LPWSTR text = nullptr;
  // A failed getter is logged as "failed 0x…", a null string as JSON null, and anything else as
  // the string, which take() then frees. `text` is reset to null before each getter, so a getter
  // that leaves it untouched is read as null and not as the freed previous string.
  auto text_of = [&](HRESULT got) -> json {
    if (FAILED(got)) return "failed " + hresult_text(got);
    if (text == nullptr) return nullptr;
    return take(text);
  };
  out["AdditionalBrowserArguments"] = text_of(options->get_AdditionalBrowserArguments(&text));
  text = nullptr;
  out["Language"] = text_of(options->get_Language(&text));
  text = nullptr;
  // The target version is copied out before text_of frees the string; the caller compares that
  // copy with the installed runtime.
  const HRESULT got_target = options->get_TargetCompatibleBrowserVersion(&text);
  if (SUCCEEDED(got_target) && text != nullptr) *target = text;
  out["TargetCompatibleBrowserVersion"] = text_of(got_target);
  // The getter's result is not checked; if it fails, the logged value stays false.
  BOOL sso = FALSE;
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
  out["AllowSingleSignOnUsingOSPrimaryAccount"] = sso != FALSE;
  ComPtr<ICoreWebView2EnvironmentOptions4> options4;
  // Scheme registrations are only read when the options object answers for the fourth options
  // interface; otherwise the key is absent from the log.
  if (SUCCEEDED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4), &options4))) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    json list = json::array();
    if (SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &schemes))) {
      for (UINT32 i = 0; i < count; ++i) {
        ComPtr<ICoreWebView2CustomSchemeRegistration> scheme;
        // Attach takes over the reference the array holds, so each scheme is released when
        // `scheme` leaves scope.
        scheme.Attach(schemes[i]);
        LPWSTR name = nullptr;
        BOOL secure = FALSE, authority = FALSE;
        scheme->get_SchemeName(&name);
        scheme->get_TreatAsSecure(&secure);
        scheme->get_HasAuthorityComponent(&authority);
        json origins = json::array();
        UINT32 origin_count = 0;
        LPWSTR* origin_list = nullptr;
        if (SUCCEEDED(scheme->GetAllowedOrigins(&origin_count, &origin_list))) {
          for (UINT32 j = 0; j < origin_count; ++j) origins.push_back(take(origin_list[j]));
          ::CoTaskMemFree(origin_list);
        }
        list.push_back({{"name", take(name)},
                        {"secure", secure != FALSE},
                        {"authority", authority != FALSE},
                        {"allowed_origins", origins}});
      }
      ::CoTaskMemFree(schemes);
    }
    out["CustomSchemeRegistrations"] = list;
  }
  return out;
}

// The program's visible top-level window on this thread (the window it makes before the engine).
HWND program_window() {
  // Stays null when the thread has no visible top-level window, and close_window_if_asked then
  // does nothing.
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        // Returning FALSE ends the enumeration at the first visible window found.
        if (!::IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace
}  // namespace standin

using namespace standin;

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
  if (version == nullptr) return E_POINTER;
  // The scenario's runtime_version setting, or the build's target version when the scenario gives
  // none.
  const std::wstring& installed = scenario_settings().runtime_version;
  log_call("Loader.GetAvailableCoreWebView2BrowserVersionString",
           {{"folder", folder != nullptr ? json(utf8(folder)) : json(nullptr)}});
  // No runtime: S_OK with a null string, as the loader answers.
  *version = installed.empty() ? nullptr : co_string(installed);
  return S_OK;
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The first call makes the calling thread the UI thread that runs every posted task.
  if (handler == nullptr) return E_POINTER;
  ensure_ui_window();
  std::wstring target;
  log_call("Loader.CreateCoreWebView2EnvironmentWithOptions",
           {{"folder", folder != nullptr ? json(utf8(folder)) : json(nullptr)},
            {"user_data_folder", user_data != nullptr ? json(utf8(user_data)) : json(nullptr)},
            {"options", read_options(options, &target)}});
  const std::wstring& installed = scenario_settings().runtime_version;
  // No runtime at all, or none as new as the options ask for: the loader's "not found".
  if (installed.empty() || (!target.empty() && compare_versions(installed, target) < 0)) {
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  // A scenario can have the program's window asked to close at this point, before the completion
  // arrives.
  close_window_if_asked("Loader.CreateCoreWebView2EnvironmentWithOptions", program_window());
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
  // The completion is queued, not run here, so it reaches the handler only after this call has
  // returned. `done` keeps a reference to the handler until the task runs.
  post_to_ui([done] { done->Invoke(S_OK, make_environment().Get()); });
  return S_OK;
}
