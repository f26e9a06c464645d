#pragma once
// The stand-in engine's shared pieces: COM objects on the generated stubs, event lists, strings,
// the call log and the scenario runner. Everything runs on the thread that created the
// environment (the program's UI thread), as the engine's callbacks do.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wrl/client.h>
#include <nlohmann/json.hpp>

#include "standin_stubs.hpp"

namespace standin {

using Microsoft::WRL::ComPtr;
using nlohmann::json;

// ---- COM objects ------------------------------------------------------------------------------

// IUnknown for an object whose interfaces form one chain (Stub derives from each of Chain).
template <class Stub, class... Chain>
class Object : public Stub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const bool known =
        IsEqualIID(riid, __uuidof(IUnknown)) || (IsEqualIID(riid, __uuidof(Chain)) || ...);
    if (!known) return E_NOINTERFACE;
    *out = static_cast<Stub*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A new object with one reference, held by the ComPtr returned.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  ComPtr<T> out;
  out.Attach(new T(std::forward<Args>(args)...));
  return out;
}

// The handlers of one event, with the engine's token contract: a token per add, remove of an
// unknown token is no error.
template <class Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    token->value = ++last_;
    handlers_.emplace_back(last_, ComPtr<Handler>(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&](const auto& h) { return h.first == token.value; });
    return S_OK;
  }
  bool empty() const { return handlers_.empty(); }
  // Calls every handler registered now (a handler may add or remove others meanwhile).
  template <class... Args>
  void raise(Args... args) {
    const auto now = handlers_;
    for (const auto& entry : now) entry.second->Invoke(args...);
  }

 private:
  std::int64_t last_ = 0;
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> handlers_;
};

// ---- strings ----------------------------------------------------------------------------------

std::string utf8(LPCWSTR wide);
std::wstring wide(std::string_view utf8_text);
// A string the caller frees with CoTaskMemFree; nullptr for nullptr.
LPWSTR co_string(const std::wstring* text);
inline LPWSTR co_string(const std::wstring& text) {
  return co_string(&text);
}

// ---- the call log -------------------------------------------------------------------------------

// One JSON line per call of the program and per thing the engine did; each gets "seq".
void log_call(std::string name, json fields = json::object());
void log_event(std::string name, json fields = json::object());
std::string hresult_text(HRESULT result);
std::string sha256_hex(const std::uint8_t* data, std::size_t size);

// ---- the scenario -----------------------------------------------------------------------------

struct Settings {
  std::wstring runtime_version;
  // Calls made to fail, by log name: at once (`fail`) or in their completion (`fail_completion`).
  std::map<std::string, HRESULT, std::less<>> failures;
  std::map<std::string, HRESULT, std::less<>> completion_failures;
  std::string close_window_at;  // the call at which the player closes the window
};
const Settings& scenario_settings();

// The HRESULT a scenario makes `call` answer at once / complete with, if any.
std::optional<HRESULT> injected_failure(std::string_view call);
std::optional<HRESULT> injected_completion_failure(std::string_view call);
// Posts WM_CLOSE to `window` when the scenario closes the window at `call`.
void close_window_if_asked(std::string_view call, HWND window);

// Whether the caller runs on the program's UI thread (the thread that created the environment).
bool on_ui_thread();

// The engine's enums by the names the scenarios and the relay use ("CANNOT_CONNECT",
// "RENDER_PROCESS_EXITED"); an unknown name fails the scenario.
COREWEBVIEW2_WEB_ERROR_STATUS web_error_status(const std::string& name);
COREWEBVIEW2_PROCESS_FAILED_KIND process_failed_kind(const std::string& name);

class Engine;
// Starts the steps once the web view exists; `engine` lives as long as the controller.
void start_scenario(Engine* engine);
void stop_scenario();
// Fails the scenario: logged, then the process ends with status 97.
[[noreturn]] void scenario_failed(const std::string& why);

// ---- the network list manager (network_list.cpp) ---------------------------------------------

// Calls ConnectivityChanged(`connectivity`, an NLM_CONNECTIVITY) on every sink registered now,
// on the calling thread, as COM delivers a change to a sink of the program's apartment.
void raise_connectivity(int connectivity);

// Runs `fn` later on the UI thread (the engine's asynchronous completions).
void post_to_ui(std::function<void()> fn);
void ensure_ui_window();

}  // namespace standin
