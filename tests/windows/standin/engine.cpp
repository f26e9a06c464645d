// The stand-in's web view, controller, settings and event arguments, from the SDK's interfaces.
// Calls the program makes are logged; events come from the scenario's steps.

#include "engine.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "live.hpp"

namespace standin {
namespace {

// The result the engine objects give for calls on a closed view, for a second Complete of a
// deferral, and for changes to arguments that were already answered.
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A colour as a JSON object for logs and reports; opaque white becomes
// {"r":255,"g":255,"b":255,"a":255}.
json colour_json(COREWEBVIEW2_COLOR c) {
  return {{"r", c.R}, {"g", c.G}, {"b", c.B}, {"a", c.A}};
}

// "*" any run of characters, "?" one character, as the resource filters' patterns.
bool glob(std::wstring_view pattern, std::wstring_view text) {
  // Greedy matching with one backtrack point: star remembers the last '*' seen and mark the text
  // position from which it absorbs. For pattern "a*c" and text "abbc": 'a' matches, '*' sets star
  // 1 and mark 1, then 'c' fails against 'b' twice, each time moving mark on by one, until 'c'
  // meets 'c' at position 3.
  std::size_t p = 0, t = 0, star = std::wstring_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Stars left at the end of the pattern were skipped just above, so "a*" matches "a", but "a?"
  // does not match "a".
  return p == pattern.size();
}

// The DevTools protocol's resource types as the engine's resource contexts.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& type) {
  // Resource types missing from the table map to OTHER. That includes "Other", the default the
  // live request handler uses when the relay sends no type.
  static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts = {
      {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
      {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"TextTrack", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK},
      {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
      {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
      {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
      {"SignedExchange", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE},
      {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
      {"CSPViolationReport", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT},
  };
  const auto found = contexts.find(type);
  return found != contexts.end() ? found->second : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// ---- settings ---------------------------------------------------------------------------------

// The settings and their engine defaults; every put is logged and kept for the reports.
struct SettingsState {
  // The values a fresh engine reports. get_ and put_ reach them by the exact setting name that the
  // STANDIN_FLAG macro turns into the key.
  std::map<std::string, BOOL> flags = {{"IsScriptEnabled", TRUE},
                                       {"IsWebMessageEnabled", TRUE},
                                       {"AreDefaultScriptDialogsEnabled", TRUE},
                                       {"IsStatusBarEnabled", TRUE},
                                       {"AreDevToolsEnabled", TRUE},
                                       {"AreDefaultContextMenusEnabled", TRUE},
                                       {"AreHostObjectsAllowed", TRUE},
                                       {"IsZoomControlEnabled", TRUE},
                                       {"IsBuiltInErrorPageEnabled", TRUE},
                                       {"AreBrowserAcceleratorKeysEnabled", TRUE},
                                       {"IsPasswordAutosaveEnabled", FALSE},
                                       {"IsGeneralAutofillEnabled", TRUE},
                                       {"IsPinchZoomEnabled", TRUE},
                                       {"IsSwipeNavigationEnabled", TRUE},
                                       {"IsReputationCheckingRequired", TRUE},
                                       {"IsNonClientRegionSupportEnabled", FALSE}};
  // The user agent reported until put_UserAgent replaces it.
  std::wstring user_agent =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
      L"(KHTML, like Gecko) Chrome/144.0.0.0 Safari/537.36 Edg/144.0.0.0";
  // All flags as booleans plus the user agent, keyed by setting name; std::map keeps the flags in
  // name order.
  json report() const {
    json out = json::object();
    for (const auto& [name, value] : flags) out[name] = value != FALSE;
    out["UserAgent"] = utf8(user_agent.c_str());
    return out;
  }
};

// Defines the getter and setter of one boolean setting. #name gives both the key in flags and the
// logged call name, so each setting's log entry and stored value share one name.
#define STANDIN_FLAG(name)                                        \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {    \
    if (value == nullptr) return E_POINTER;                       \
    *value = state_->flags[#name];                                \
    return S_OK;                                                  \
  }                                                               \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {     \
    log_call("Settings.put_" #name, {{"value", value != FALSE}}); \
    state_->flags[#name] = value;                                 \
    return S_OK;                                                  \
  }

// Each get_Settings makes a new Settings object, but all of them share one SettingsState. A put
// through any of them is seen by the others and by the report.
class Settings final
    : public Object<StubICoreWebView2Settings9, ICoreWebView2Settings, ICoreWebView2Settings2,
                    ICoreWebView2Settings3, ICoreWebView2Settings4, ICoreWebView2Settings5,
                    ICoreWebView2Settings6, ICoreWebView2Settings7, ICoreWebView2Settings8,
                    ICoreWebView2Settings9> {
 public:
  explicit Settings(std::shared_ptr<SettingsState> state) : state_(std::move(state)) {}
  STANDIN_FLAG(IsScriptEnabled)
  STANDIN_FLAG(IsWebMessageEnabled)
  STANDIN_FLAG(AreDefaultScriptDialogsEnabled)
  STANDIN_FLAG(IsStatusBarEnabled)
  STANDIN_FLAG(AreDevToolsEnabled)
  STANDIN_FLAG(AreDefaultContextMenusEnabled)
  STANDIN_FLAG(AreHostObjectsAllowed)
  STANDIN_FLAG(IsZoomControlEnabled)
  STANDIN_FLAG(IsBuiltInErrorPageEnabled)
  STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled)
  STANDIN_FLAG(IsPasswordAutosaveEnabled)
  STANDIN_FLAG(IsGeneralAutofillEnabled)
  STANDIN_FLAG(IsPinchZoomEnabled)
  STANDIN_FLAG(IsSwipeNavigationEnabled)
  STANDIN_FLAG(IsReputationCheckingRequired)
  STANDIN_FLAG(IsNonClientRegionSupportEnabled)
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = co_string(state_->user_agent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    // A null user agent is refused before it is logged, so the state always holds a string.
    if (value == nullptr) return E_INVALIDARG;
    log_call("Settings.put_UserAgent", {{"value", utf8(value)}});
    state_->user_agent = value;
    return S_OK;
  }

 private:
  std::shared_ptr<SettingsState> state_;
};

// ---- small event arguments ------------------------------------------------------------------

class Deferral final : public Object<StubICoreWebView2Deferral, ICoreWebView2Deferral> {
 public:
  // done_ is what completing the deferral runs; for a resource request it is the countdown in
  // ResourceRequested.
  explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!done_) return kInvalidState;  // once only
    // Engine objects belong to the UI thread; a completion may come any time later, from there.
    if (!on_ui_thread()) scenario_failed("Deferral.Complete called off the UI thread");
    log_call("Deferral.Complete");
    // The callback is moved out and cleared before it runs. A re-entrant Complete from inside it
    // finds no callback and returns kInvalidState.
    auto done = std::move(done_);
    done_ = nullptr;
    done();
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

class NavigationStarting final : public Object<StubICoreWebView2NavigationStartingEventArgs,
                                               ICoreWebView2NavigationStartingEventArgs> {
 public:
  // Arguments for one NavigationStarting event. cancel_ starts FALSE, and whatever a handler puts
  // is read back through cancelled() once the handlers have run.
  NavigationStarting(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    log_call("NavigationStartingArgs.put_Cancel", {{"value", v != FALSE}});
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  // Read by the raiser after the handlers, to decide whether the navigation goes on or ends as
  // cancelled.
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

class NavigationCompleted final : public Object<StubICoreWebView2NavigationCompletedEventArgs,
                                                ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // The bool success is stored as a BOOL, so get_IsSuccess gives TRUE or FALSE.
  NavigationCompleted(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    *v = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    *v = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

class ContentLoading final : public Object<StubICoreWebView2ContentLoadingEventArgs,
                                           ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoading(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

// A DOM File the page passed along with a message: its local path.
class File final : public Object<StubICoreWebView2File, ICoreWebView2File> {
 public:
  explicit File(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = co_string(path_);
    return S_OK;
  }

 private:
  std::wstring path_;
};

// A message's additional objects, in the order the page passed them; null stays null.
class ObjectCollection final
    : public Object<StubICoreWebView2ObjectCollectionView, ICoreWebView2ObjectCollectionView> {
 public:
  // Entries may be null, standing for files without a path; GetValueAtIndex hands those out as
  // null.
  explicit ObjectCollection(std::vector<ComPtr<IUnknown>> objects) : objects_(std::move(objects)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<UINT32>(objects_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An out-of-range index gives E_INVALIDARG with *out already set to null.
    if (index >= objects_.size()) return E_INVALIDARG;
    *out = objects_[index].Get();
    // The caller owns one reference, so only a non-null entry is AddRef'd.
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }

 private:
  std::vector<ComPtr<IUnknown>> objects_;
};

// A scenario's `files`: a path (a File) or null for each object.
std::vector<ComPtr<IUnknown>> additional_objects(const json& files) {
  // Builds one object per entry: a JSON null becomes an empty ComPtr, and a string becomes a File
  // whose path is that string converted to wide.
  std::vector<ComPtr<IUnknown>> out;
  for (const json& entry : files) {
    if (entry.is_null()) {
      out.emplace_back();
      continue;
    }
    ComPtr<IUnknown> file;
    // As queries IUnknown from the new File, so the ComPtr holds its own reference once the
    // temporary goes.
    make<File>(wide(entry.get<std::string>())).As(&file);
    out.push_back(std::move(file));
  }
  return out;
}

class WebMessage final : public Object<StubICoreWebView2WebMessageReceivedEventArgs2,
                                       ICoreWebView2WebMessageReceivedEventArgs,
                                       ICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  // files defaults to an empty array, so a message sent without objects still yields an empty
  // collection.
  WebMessage(std::wstring source, json message, json files = json::array())
      : source_(std::move(source)), message_(std::move(message)), files_(std::move(files)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_string(source_);
    return S_OK;
  }
  // The message serialised again with dump(), so a string message comes back quoted, in its JSON
  // form.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = co_string(wide(message_.dump()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = nullptr;
    // Only a JSON string has a string form; any other value leaves *out null and returns
    // E_INVALIDARG.
    if (!message_.is_string()) return E_INVALIDARG;
    *out = co_string(wide(message_.get<std::string>()));
    return S_OK;
  }
  // A fresh view each time, empty when the page passed no objects.
  HRESULT STDMETHODCALLTYPE
  get_AdditionalObjects(ICoreWebView2ObjectCollectionView** out) override {
    if (out == nullptr) return E_POINTER;
    *out = make<ObjectCollection>(additional_objects(files_)).Detach();
    return S_OK;
  }

 private:
  std::wstring source_;
  json message_;
  json files_;
};

class ProcessFailed final
    : public Object<StubICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ---- resources --------------------------------------------------------------------------------

class Response final
    : public Object<StubICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
 public:
  // The stream is held with its own reference in content_. The status, reason and headers are kept
  // as given until the setters change them.
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = content_.Get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    *out = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
    *out = co_string(reason_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = reason != nullptr ? reason : L"";
    return S_OK;
  }

  // The headers block as [name, value] pairs, in order; a line without ": " as "(malformed)".
  json header_pairs() const {
    // Splits on CRLF, then each line at its first ": ". For "a: 1\r\nb" the pairs are ["a","1"]
    // and ["(malformed)","b"]; empty lines are skipped.
    json pairs = json::array();
    std::string block = utf8(headers_.c_str());
    std::size_t start = 0;
    while (start < block.size()) {
      std::size_t end = block.find("\r\n", start);
      if (end == std::string::npos) end = block.size();
      const std::string line = block.substr(start, end - start);
      if (const auto colon = line.find(": "); colon != std::string::npos) {
        pairs.push_back({line.substr(0, colon), line.substr(colon + 2)});
      } else if (!line.empty()) {
        pairs.push_back({"(malformed)", line});
      }
      // Steps over the two-byte CRLF. After the last line, end equals block.size(), so start
      // passes the end and the loop stops.
      start = end + 2;
    }
    return pairs;
  }
  // Reads the stream from position 0 in 64 KiB chunks until a read fails or returns nothing.
  // Seeking first lets report() and the live relay each read the full body, however often they
  // ask.
  std::string body() const {
    std::string body;
    if (content_) {
      const LARGE_INTEGER zero{};
      content_->Seek(zero, STREAM_SEEK_SET, nullptr);
      char chunk[65536];
      ULONG got = 0;
      while (SUCCEEDED(content_->Read(chunk, sizeof(chunk), &got)) && got > 0) {
        body.append(chunk, got);
      }
    }
    return body;
  }
  int status() const { return status_; }
  std::string reason() const { return utf8(reason_.c_str()); }

  // What the page would receive: status, reason, headers by name, the body's size and hash.
  json report() const {
    json headers = json::object();
    // Headers are keyed by name, so a repeated header name keeps only its last value in the
    // report.
    for (const json& pair : header_pairs()) headers[pair[0].get<std::string>()] = pair[1];
    const std::string data = body();
    // The body goes into the log as its size and SHA-256 hex digest rather than as bytes.
    return {{"status", status_},
            {"reason", reason()},
            {"headers", headers},
            {"body_size", data.size()},
            {"body_sha256",
             sha256_hex(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())}};
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class Request final
    : public Object<StubICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring method, std::wstring uri)
      : method_(std::move(method)), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    uri_ = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = co_string(method_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = method;
    return S_OK;
  }
  // Requests here carry no body: the content stream is always null.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = nullptr;
    return S_OK;
  }

 private:
  std::wstring method_;
  std::wstring uri_;
};

// One resource request's arguments. Handlers may put a response, or take deferrals and answer
// later. answer() runs when handlers_done has been called and the last deferral is complete; from
// then on put_Response and GetDeferral return kInvalidState.
class ResourceRequested final : public Object<StubICoreWebView2WebResourceRequestedEventArgs,
                                              ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // `answered`: told the response once the handlers and deferrals are done (null: none).
  ResourceRequested(std::string url, ComPtr<ICoreWebView2WebResourceRequest> request,
                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                    std::function<void(Response*)> answered = nullptr)
      : url_(std::move(url)),
        request_(std::move(request)),
        context_(context),
        answered_with_(std::move(answered)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = request_.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    *out = response_.Get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Once answered, the response can no longer be changed.
    if (answered_) return kInvalidState;
    if (!on_ui_thread()) scenario_failed("put_Response called off the UI thread");
    log_call("ResourceRequestedArgs.put_Response", {{"url", url_}});
    response_ = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (answered_) return kInvalidState;
    if (!on_ui_thread()) scenario_failed("GetDeferral called off the UI thread");
    log_call("ResourceRequestedArgs.GetDeferral", {{"url", url_}});
    // Each deferral adds one to the count that deferral_done counts down.
    ++deferrals_;
    // Building a ComPtr from this adds a reference. The Deferral's callback holds it, so these
    // arguments outlive the raise until that deferral completes.
    ComPtr<ResourceRequested> self(this);
    *out = make<Deferral>([self] { self->deferral_done(); }).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = context_;
    return S_OK;
  }
  // After the handlers: answered now unless a deferral is outstanding.
  void handlers_done() {
    // With no deferral taken, the answer is given now; otherwise the last deferral's Complete
    // gives it.
    if (deferrals_ == 0) answer();
  }

 private:
  void deferral_done() {
    // Two deferrals need two Complete calls; only the one that brings the count to 0 runs
    // answer().
    if (--deferrals_ == 0) answer();
  }
  // Hands the response, or null, to answered_with_ first (the live relay's callback). It then logs
  // resource_to_network when no response was put, or resource_answered with the URL and the
  // response's report.
  void answer() {
    answered_ = true;
    // Responses come only from our environment's CreateWebResourceResponse.
    auto* response = static_cast<Response*>(response_.Get());
    if (answered_with_) answered_with_(response);
    if (!response) {
      log_event("resource_to_network", {{"url", url_}});
      return;
    }
    json report = {{"url", url_}};
    report.update(response->report());
    log_event("resource_answered", report);
  }

  std::string url_;
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  std::function<void(Response*)> answered_with_;
  int deferrals_ = 0;
  bool answered_ = false;
};

// ---- new windows and downloads ----------------------------------------------------------------

class NewWindowRequested final : public Object<StubICoreWebView2NewWindowRequestedEventArgs,
                                               ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowRequested(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    log_call("NewWindowArgs.put_NewWindow", {{"null", view == nullptr}});
    new_window_ = view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
    *out = new_window_.Get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    log_call("NewWindowArgs.put_Handled", {{"value", v != FALSE}});
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = user_;
    return S_OK;
  }
  // engine_popup is true only when a handler neither marked the request handled nor supplied a
  // window, the case in which the engine would open its own popup.
  json outcome() const {
    return {{"uri", utf8(uri_.c_str())},
            {"handled", handled_ != FALSE},
            {"engine_popup", handled_ == FALSE && !new_window_}};
  }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL handled_ = FALSE;
  ComPtr<ICoreWebView2> new_window_;
};

class Download final
    : public Object<StubICoreWebView2DownloadOperation, ICoreWebView2DownloadOperation> {
 public:
  explicit Download(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  // Cancelling marks the operation interrupted, which cancelled() and so DownloadStarting::saved()
  // read.
  HRESULT STDMETHODCALLTYPE Cancel() override {
    log_call("Download.Cancel");
    state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    *out = state_;
    return S_OK;
  }
  bool cancelled() const { return state_ == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
};

class DownloadStarting final : public Object<StubICoreWebView2DownloadStartingEventArgs,
                                             ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadStarting(ComPtr<Download> download) : download_(std::move(download)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    *out = download_.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    log_call("DownloadStartingArgs.put_Cancel", {{"value", v != FALSE}});
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    *out = co_string(path_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    log_call("DownloadStartingArgs.put_ResultFilePath", {{"value", utf8(path)}});
    path_ = path != nullptr ? path : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    log_call("DownloadStartingArgs.put_Handled", {{"value", v != FALSE}});
    handled_ = v;
    return S_OK;
  }
  // Counted as saved unless a handler set Cancel on the event or cancelled the operation itself.
  bool saved() const { return cancel_ == FALSE && !download_->cancelled(); }

 private:
  ComPtr<Download> download_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
  // The result path reported until a handler sets one; a null path sets it empty.
  std::wstring path_ = L"C:\\users\\Downloads\\download";
};

// ---- context menus ---------------------------------------------------------------------------

class MenuItem final
    : public Object<StubICoreWebView2ContextMenuItem, ICoreWebView2ContextMenuItem> {
 public:
  // The name also serves as the label, and the id as the command id.
  MenuItem(std::wstring name, INT32 id) : name_(std::move(name)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
    *out = co_string(name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* out) override {
    *out = co_string(name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* out) override {
    *out = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* out) override {
    *out = name_ == L"separator" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                                 : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  // Only a submenu has children.
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** out) override {
    *out = nullptr;
    return S_OK;
  }

 private:
  std::wstring name_;
  INT32 id_;
};

class MenuItems final : public Object<StubICoreWebView2ContextMenuItemCollection,
                                      ICoreWebView2ContextMenuItemCollection> {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    *out = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** out) override {
    // Valid indexes run from 0 to Count - 1.
    if (index >= items_.size()) return E_INVALIDARG;
    *out = items_[index].Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items_.size()) return E_INVALIDARG;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                               ICoreWebView2ContextMenuItem* item) override {
    // An index equal to Count appends; a larger index or a null item is refused.
    if (index > items_.size() || item == nullptr) return E_INVALIDARG;
    items_.insert(items_.begin() + index, ComPtr<ICoreWebView2ContextMenuItem>(item));
    return S_OK;
  }
  // The names in their current order, after any removals or insertions by handlers. Each name
  // string is freed with CoTaskMemFree once it has been copied.
  json names() const {
    json out = json::array();
    for (const auto& item : items_) {
      LPWSTR name = nullptr;
      item->get_Name(&name);
      out.push_back(utf8(name));
      ::CoTaskMemFree(name);
    }
    return out;
  }

 private:
  std::vector<ComPtr<ICoreWebView2ContextMenuItem>> items_;
};

// Where the player right-clicked: the page, an editable field, selected text.
class MenuTarget final
    : public Object<StubICoreWebView2ContextMenuTarget, ICoreWebView2ContextMenuTarget> {
 public:
  MenuTarget(bool editable, bool selection) : editable_(editable), selection_(selection) {}
  // A selection decides the kind: with selected text it is SELECTED_TEXT, otherwise PAGE, even
  // over an editable field.
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* out) override {
    *out = selection_ ? COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT
                      : COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* out) override {
    *out = editable_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* out) override {
    *out = selection_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  bool editable_;
  bool selection_;
};

class ContextMenuRequested final : public Object<StubICoreWebView2ContextMenuRequestedEventArgs,
                                                 ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  ContextMenuRequested(ComPtr<MenuItems> items, ComPtr<MenuTarget> target)
      : items_(std::move(items)), target_(std::move(target)) {}
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
    *out = target_.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    *out = items_.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* out) override {
    *out = POINT{10, 10};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 id) override {
    selected_ = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* out) override {
    *out = selected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    log_call("ContextMenuArgs.put_Handled", {{"value", v != FALSE}});
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled_;
    return S_OK;
  }
  // What the player would see: the engine's menu with the entries left, or none when handled.
  json outcome() const {
    // A handled menu shows nothing (null); otherwise it shows the names left in the collection
    // once the handlers are done.
    return {{"handled", handled_ != FALSE}, {"shown", handled_ ? json(nullptr) : items_->names()}};
  }

 private:
  ComPtr<MenuItems> items_;
  ComPtr<MenuTarget> target_;
  // -1 until a handler selects a command.
  INT32 selected_ = -1;
  BOOL handled_ = FALSE;
};

// ---- frames -----------------------------------------------------------------------------------

class Frame final
    : public Object<StubICoreWebView2Frame2, ICoreWebView2Frame, ICoreWebView2Frame2> {
 public:
  // Live: `post` sends a host message to the frame's document.
  explicit Frame(std::wstring name, std::function<void(const std::string&)> post = nullptr)
      : name_(std::move(name)), post_(std::move(post)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
    *out = co_string(name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NameChanged(ICoreWebView2FrameNameChangedEventHandler* h,
                                            EventRegistrationToken* t) override {
    return name_changed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken t) override {
    return name_changed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* h,
                                          EventRegistrationToken* t) override {
    return destroyed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken t) override {
    return destroyed_.remove(t);
  }
  // Frames here are never reported as destroyed, and no NameChanged or Destroyed event is raised
  // on them.
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2FrameWebMessageReceivedEventHandler* h, EventRegistrationToken* t) override {
    log_call("Frame.add_WebMessageReceived", {{"frame", utf8(name_.c_str())}});
    return messages_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return messages_.remove(t);
  }
  // The text is logged after parsing without exceptions, so text that is not JSON is logged as a
  // discarded value. In live mode post_ also sends it on to the frame's document.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
    log_call("Frame.PostWebMessageAsJson",
             {{"frame", utf8(name_.c_str())}, {"json", json::parse(utf8(text), nullptr, false)}});
    if (post_) post_(utf8(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    log_call("Frame.PostWebMessageAsString",
             {{"frame", utf8(name_.c_str())}, {"text", utf8(text)}});
    return S_OK;
  }
  // Raises WebMessageReceived on this frame with the frame as sender. When no handler is
  // registered, message_unheard is logged first.
  void message(const std::wstring& source, const json& message, const json& files) {
    auto args = make<WebMessage>(source, message, files);
    if (messages_.empty()) log_event("message_unheard", {{"frame", utf8(name_.c_str())}});
    messages_.raise(static_cast<ICoreWebView2Frame*>(this), args.Get());
  }

 private:
  std::wstring name_;
  std::function<void(const std::string&)> post_;
  EventList<ICoreWebView2FrameNameChangedEventHandler> name_changed_;
  EventList<ICoreWebView2FrameDestroyedEventHandler> destroyed_;
  EventList<ICoreWebView2FrameWebMessageReceivedEventHandler> messages_;
};

class FrameCreated final
    : public Object<StubICoreWebView2FrameCreatedEventArgs, ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreated(ComPtr<Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override {
    *out = frame_.Get();
    (*out)->AddRef();
    return S_OK;
  }

 private:
  ComPtr<Frame> frame_;
};

// ---- the web view -----------------------------------------------------------------------------

struct Filter {
  // A pattern of '*' and '?' that glob must match against the whole URI.
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

// Everything one web view holds, shared by its controller, its web view object and the scenario.
struct ViewState {
  HWND parent = nullptr;
  // closed: the view refuses most calls; set by Close or by a browser-process failure.
  // close_called: Close has already run once, so later calls do nothing.
  bool closed = false;
  bool close_called = false;
  // The environment's browser process; false once a BROWSER_PROCESS_EXITED failure ended it.
  std::shared_ptr<bool> browser_alive = std::make_shared<bool>(true);
  // Shared with every Settings object that get_Settings hands out.
  std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>();
  ComPtr<ICoreWebView2Environment> environment;
  // The current document's address, updated by a successful navigation or a live content_loading
  // event.
  std::wstring source = L"about:blank";
  std::map<std::wstring, std::wstring> scripts;  // id -> script
  // Ids are counted from 1 as decimal strings, so the first script gets "1".
  int next_script = 0;
  std::vector<Filter> filters;
  // Incremented once per navigation start, so every event of one navigation carries the same id.
  UINT64 navigation_id = 0;
  std::string navigated;  // the address of the program's last Navigate
  // The count of documents loaded; each successful navigation adds one, so the first page is
  // document 1.
  int document = 0;
  // The frame from the latest frame_created step; child-frame messages go to it.
  ComPtr<Frame> child;
  // Live mode: the page in the browser, its frames by the relay's id, ExecuteScript's waiting
  // completions by id.
  std::unique_ptr<LiveView> live;
  std::map<std::string, ComPtr<Frame>> live_frames;
  // A handler is removed from this map when its answer arrives, so each one is invoked once.
  std::map<int, ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> executing;
  // Execution ids count from 1 and are shared by ExecuteScript and evaluate, so the two never
  // reuse an id.
  int next_execution = 0;
  std::string live_url;  // the top document's navigation under way
  // controller
  RECT bounds{};
  // The controller's properties start as a fresh controller reports them: visible, zoom 1.0,
  // opaque white background, external drop allowed.
  BOOL visible = TRUE;
  double zoom = 1.0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  BOOL external_drop = TRUE;
};

// The ICoreWebView2 face of one ViewState. Calls are checked against closed, logged, stored in the
// state and, in live mode, sent on as ops. The event lists are public so the Controller can raise
// events with this view as sender.
class WebView final
    : public Object<StubICoreWebView2_11, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3,
                    ICoreWebView2_4, ICoreWebView2_5, ICoreWebView2_6, ICoreWebView2_7,
                    ICoreWebView2_8, ICoreWebView2_9, ICoreWebView2_10, ICoreWebView2_11> {
 public:
  explicit WebView(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // A closed view hands out no settings.
    if (state_->closed) return kInvalidState;
    *out = make<Settings>(state_->settings).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_string(state_->source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // A call from any other thread fails the scenario.
    if (!on_ui_thread()) scenario_failed("Navigate called off the UI thread");
    if (state_->closed) return kInvalidState;
    if (uri == nullptr || *uri == L'\0') return E_INVALIDARG;
    // The entry also records how many document-created scripts are registered when the navigation
    // is asked for.
    json entry = {{"uri", utf8(uri)}, {"scripts", state_->scripts.size()}};
    // A failure the scenario injected for this call is logged with its text and returned, and the
    // address is then not recorded.
    if (const auto failed = injected_failure("WebView.Navigate")) {
      entry["failed"] = hresult_text(*failed);
      log_call("WebView.Navigate", entry);
      return *failed;
    }
    log_call("WebView.Navigate", entry);
    // Recorded for navigated(). No navigation event is raised here; events come from a scenario
    // step or, in live mode, from the page.
    state_->navigated = entry["uri"].get<std::string>();
    live_op({{"op", "navigate"}, {"url", state_->navigated}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (state_->closed) return kInvalidState;
    // Only the HTML's size and digest are logged; nothing is loaded.
    const std::string text = utf8(html);
    log_call(
        "WebView.NavigateToString",
        {{"size", text.size()},
         {"sha256", sha256_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    log_call("WebView.Reload");
    live_op({{"op", "reload"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    log_call("WebView.Stop");
    live_op({{"op", "stop"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    log_call("WebView.GoBack");
    live_op({{"op", "back"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoForward() override {
    log_call("WebView.GoForward");
    live_op({{"op", "forward"}});
    return S_OK;
  }
  // There is never any history to go back or forward in.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = ::GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
    *out = co_string(std::wstring());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    // The entry records whether dev tools were enabled at the time of the call.
    log_call("WebView.OpenDevToolsWindow",
             {{"devtools_enabled", state_->settings->flags["AreDevToolsEnabled"] != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (state_->closed) return kInvalidState;
    if (script == nullptr) return E_INVALIDARG;
    const std::string text = utf8(script);
    json entry = {
        {"size", text.size()},
        {"sha256", sha256_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())}};
    // There are two injection points. An immediate failure is returned from the call. A completion
    // failure lets the call succeed, after which the handler gets the failure and no id, and no
    // script is stored.
    if (const auto failed = injected_failure("WebView.AddScriptToExecuteOnDocumentCreated")) {
      entry["failed"] = hresult_text(*failed);
      log_call("WebView.AddScriptToExecuteOnDocumentCreated", entry);
      return *failed;
    }
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
    if (const auto failed =
            injected_completion_failure("WebView.AddScriptToExecuteOnDocumentCreated")) {
      entry["completion_failed"] = hresult_text(*failed);
      log_call("WebView.AddScriptToExecuteOnDocumentCreated", entry);
      // The completion is posted to the UI queue rather than invoked inside the call, so handlers
      // run later, as asynchronous completions do.
      if (done) post_to_ui([done, result = *failed] { done->Invoke(result, nullptr); });
      return S_OK;
    }
    // Pre-increment: the first script added gets the id "1".
    const std::wstring id = std::to_wstring(++state_->next_script);
    entry["id"] = utf8(id.c_str());
    log_call("WebView.AddScriptToExecuteOnDocumentCreated", entry);
    state_->scripts[id] = script;
    live_op({{"op", "add_script"}, {"script", text}});
    if (done) post_to_ui([done, id] { done->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    log_call("WebView.RemoveScriptToExecuteOnDocumentCreated", {{"id", utf8(id)}});
    // Removing an unknown id is not an error.
    state_->scripts.erase(id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (state_->closed) return kInvalidState;
    const std::string text = utf8(script);
    log_call(
        "WebView.ExecuteScript",
        {{"size", text.size()},
         {"sha256", sha256_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())}});
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
    // In live mode the handler waits in executing until the page's executed event answers it.
    // Otherwise the answer "null" is posted at once.
    if (state_->live) {
      // Completed when the page answers (executed), on the UI thread.
      const int id = ++state_->next_execution;
      if (done) state_->executing[id] = done;
      live_op({{"op", "execute"}, {"id", id}, {"script", text}});
      return S_OK;
    }
    if (done) post_to_ui([done] { done->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
    if (state_->closed) return kInvalidState;
    log_call("WebView.PostWebMessageAsJson", {{"json", json::parse(utf8(text), nullptr, false)},
                                              {"document", state_->document},
                                              {"source", utf8(state_->source.c_str())}});
    // A null frame addresses the top document.
    live_op({{"op", "post"}, {"frame", nullptr}, {"json", utf8(text)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (state_->closed) return kInvalidState;
    log_call("WebView.PostWebMessageAsString",
             {{"text", utf8(text)}, {"document", state_->document}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (state_->closed) return kInvalidState;
    if (uri == nullptr) return E_INVALIDARG;
    log_call("WebView.AddWebResourceRequestedFilter",
             {{"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    // Duplicates are kept as separate entries, and the relay is sent the whole updated pattern
    // list.
    state_->filters.push_back({uri, context});
    live_filters();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    log_call("WebView.RemoveWebResourceRequestedFilter",
             {{"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    const auto before = state_->filters.size();
    // Removes every entry with the same pattern and context. The result is E_INVALIDARG when none
    // matched, but the list is sent to the relay either way.
    std::erase_if(state_->filters,
                  [&](const Filter& f) { return f.uri == uri && f.context == context; });
    live_filters();
    return before == state_->filters.size() ? E_INVALIDARG : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override {
    *out = state_->environment.Get();
    (*out)->AddRef();
    return S_OK;
  }

// Each add and remove is logged by event name and then forwarded to the named EventList.
#define STANDIN_EVENT(Name, Handler, list)                                               \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* h, EventRegistrationToken* t) override { \
    log_call("WebView.add_" #Name);                                                      \
    return list.add(h, t);                                                               \
  }                                                                                      \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken t) override {           \
    log_call("WebView.remove_" #Name);                                                   \
    return list.remove(t);                                                               \
  }
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                navigation_starting)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading)
  STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed)
  STANDIN_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, history_changed)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                navigation_completed)
  STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                frame_navigation_starting)
  STANDIN_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                frame_navigation_completed)
  STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler,
                script_dialog_opening)
  STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                permission_requested)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window)
  STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, title_changed)
  STANDIN_EVENT(ContainsFullScreenElementChanged,
                ICoreWebView2ContainsFullScreenElementChangedEventHandler, fullscreen_changed)
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                resource_requested)
  STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler,
                close_requested)
  STANDIN_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler, dom_content_loaded)
  STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_created)
  STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting)
  STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler,
                context_menu_requested)
#undef STANDIN_EVENT

  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting,
      frame_navigation_starting;
  // Public so the Controller raises events directly on these lists with the view as sender.
  EventList<ICoreWebView2ContentLoadingEventHandler> content_loading;
  EventList<ICoreWebView2SourceChangedEventHandler> source_changed;
  EventList<ICoreWebView2HistoryChangedEventHandler> history_changed;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed,
      frame_navigation_completed;
  EventList<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening;
  EventList<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  EventList<ICoreWebView2ProcessFailedEventHandler> process_failed;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  EventList<ICoreWebView2DocumentTitleChangedEventHandler> title_changed;
  EventList<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_changed;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  EventList<ICoreWebView2WindowCloseRequestedEventHandler> close_requested;
  EventList<ICoreWebView2DOMContentLoadedEventHandler> dom_content_loaded;
  EventList<ICoreWebView2FrameCreatedEventHandler> frame_created;
  EventList<ICoreWebView2DownloadStartingEventHandler> download_starting;
  EventList<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested;

  // Gives the shared ViewState by reference.
  ViewState& state() {
    return *state_;
  }

 private:
  // In live mode, the call's op for the page in the browser.
  void live_op(json op) {
    // Without a LiveView the op is dropped; the call's log entry is then the only record.
    if (state_->live) state_->live->send(std::move(op));
  }
  // The relay pauses the requests the filters may match (the same patterns).
  void live_filters() {
    // Only the patterns go to the relay. Contexts are checked here when the relay's paused request
    // comes back.
    json patterns = json::array();
    for (const Filter& f : state_->filters) patterns.push_back(utf8(f.uri.c_str()));
    live_op({{"op", "filters"}, {"patterns", patterns}});
  }

  std::shared_ptr<ViewState> state_;
};

// ---- the controller ---------------------------------------------------------------------------

class Controller final
    : public Object<StubICoreWebView2Controller4, ICoreWebView2Controller, ICoreWebView2Controller2,
                    ICoreWebView2Controller3, ICoreWebView2Controller4>,
      public Engine {
 public:
  // The controller and its WebView share one ViewState. The WebView is made here and held by view_
  // for the controller's life.
  Controller(std::shared_ptr<ViewState> state)
      : state_(std::move(state)), view_(make<WebView>(state_)) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
    *v = state_->visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    if (state_->closed) return kInvalidState;
    log_call("Controller.put_IsVisible", {{"value", v != FALSE}});
    state_->visible = v;
    // In live mode, visibility is mirrored to the real view.
    if (state_->live) state_->live->visible(v != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
    *out = state_->bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (state_->closed) return kInvalidState;
    log_call("Controller.put_Bounds",
             {{"value", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
    state_->bounds = bounds;
    if (state_->live) state_->live->bounds(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override {
    *out = state_->zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    log_call("Controller.put_ZoomFactor", {{"value", zoom}});
    state_->zoom = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (state_->closed) return kInvalidState;
    log_call("Controller.MoveFocus", {{"reason", static_cast<int>(reason)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    *out = state_->parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    log_call("Controller.put_ParentWindow");
    state_->parent = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (state_->closed) return kInvalidState;
    log_call("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing again is no error; a web view the engine closed itself (its browser process
    // ended) is still closed by the program once.
    if (state_->close_called) return S_OK;
    state_->close_called = true;
    // already_closed records whether the engine had closed the view first, after a browser-process
    // failure.
    log_call("Controller.Close", {{"already_closed", state_->closed}});
    state_->closed = true;
    if (state_->live) state_->live->close();
    // Closing ends the scenario's run.
    stop_scenario();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (out == nullptr) return E_POINTER;
    // A closed view gives null and kInvalidState, so the program cannot reach the web view after
    // Close or a browser failure.
    if (state_->closed) {
      *out = nullptr;
      return kInvalidState;
    }
    if (const auto failed = injected_failure("Controller.get_CoreWebView2")) {
      log_call("Controller.get_CoreWebView2", {{"failed", hresult_text(*failed)}});
      *out = nullptr;
      return *failed;
    }
    *out = view_.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    *out = state_->background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    // Semi-transparent colours are refused; only opaque or fully transparent ones are taken.
    if (colour.A != 0 && colour.A != 255) return E_INVALIDARG;
    // Only an accepted colour is logged and stored, and in live mode applied to the view.
    log_call("Controller.put_DefaultBackgroundColor", {{"value", colour_json(colour)}});
    state_->background = colour;
    if (state_->live) state_->live->background(colour);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* v) override {
    *v = state_->external_drop;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
    log_call("Controller.put_AllowExternalDrop", {{"value", v != FALSE}});
    state_->external_drop = v;
    return S_OK;
  }

// For the controller's events, additions are logged and removals are not.
#define STANDIN_EVENT(Name, Handler, list)                                               \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* h, EventRegistrationToken* t) override { \
    log_call("Controller.add_" #Name);                                                   \
    return list.add(h, t);                                                               \
  }                                                                                      \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken t) override {           \
    return list.remove(t);                                                               \
  }
  STANDIN_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler, zoom_changed_)
  STANDIN_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler,
                move_focus_requested_)
  STANDIN_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler, got_focus_)
  STANDIN_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler, lost_focus_)
  STANDIN_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, accelerator_)
#undef STANDIN_EVENT

  std::string navigated() const override {
    return state_->navigated;
  }

  // The engine's state for the scenario's report step.
  json report() const override {
    // A snapshot of the settings, controller properties, source, document count, and script and
    // filter counts.
    return {
        {"settings", state_->settings->report()},
        {"bounds",
         {state_->bounds.left, state_->bounds.top, state_->bounds.right, state_->bounds.bottom}},
        {"visible", state_->visible != FALSE},
        {"zoom", state_->zoom},
        {"background", colour_json(state_->background)},
        {"external_drop", state_->external_drop != FALSE},
        {"source", utf8(state_->source.c_str())},
        {"document", state_->document},
        {"scripts", state_->scripts.size()},
        {"filters", state_->filters.size()}};
  }

  // ---- Engine ----
  HWND parent() const override {
    return state_->parent;
  }

  // Raises one navigation in engine order: NavigationStarting; then, if not cancelled and
  // successful, the new source and document with ContentLoading; then NavigationCompleted in every
  // case. A cancel turns it into a failure with OPERATION_CANCELED.
  void navigation(const std::string& url, COREWEBVIEW2_WEB_ERROR_STATUS status,
                  bool success) override {
    WebView& v = *view_.Get();
    // The view's third navigation gets id 3, shared by all three events.
    const UINT64 id = ++state_->navigation_id;
    auto starting = make<NavigationStarting>(wide(url), id);
    v.navigation_starting.raise(static_cast<ICoreWebView2*>(&v), starting.Get());
    if (starting->cancelled()) {
      log_event("navigation_cancelled", {{"uri", url}});
      status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
      success = false;
    } else if (success) {
      state_->source = wide(url);
      ++state_->document;
      v.content_loading.raise(static_cast<ICoreWebView2*>(&v), make<ContentLoading>(id).Get());
    }
    v.navigation_completed.raise(static_cast<ICoreWebView2*>(&v),
                                 make<NavigationCompleted>(success, status, id).Get());
    log_event("navigation", {{"uri", url},
                             {"success", success},
                             {"status", static_cast<int>(status)},
                             {"document", state_->document}});
  }

  // Logs the digests of the scripts registered now, in the map's string order of ids, so "10"
  // comes before "2".
  void document_created() override {
    json scripts = json::array();
    for (const auto& [id, script] : state_->scripts) {
      const std::string text = utf8(script.c_str());
      scripts.push_back(
          sha256_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    log_event("document_created", {{"document", state_->document}, {"scripts", scripts}});
  }

  void frame_created(const std::string& name) override {
    // Replaces any earlier child; only the latest frame receives child-frame messages.
    state_->child = make<Frame>(wide(name));
    WebView& v = *view_.Get();
    v.frame_created.raise(static_cast<ICoreWebView2*>(&v), make<FrameCreated>(state_->child).Get());
  }

  void message(bool child_frame, const std::string& source, const json& message,
               const json& files) override {
    // With IsWebMessageEnabled off, the message is dropped before any frame or handler sees it.
    if (!state_->settings->flags["IsWebMessageEnabled"]) {
      log_event("message_dropped", {{"why", "IsWebMessageEnabled is off"}});
      return;
    }
    if (child_frame) {
      // Sending to a child frame before any frame_created step fails the scenario.
      if (!state_->child) scenario_failed("a child frame's message before a frame_created step");
      state_->child->message(wide(source), message, files);
      return;
    }
    WebView& v = *view_.Get();
    if (v.web_message.empty()) log_event("message_unheard", {{"frame", "main"}});
    v.web_message.raise(static_cast<ICoreWebView2*>(&v),
                        make<WebMessage>(wide(source), message, files).Get());
  }

  // Logs the request as going to the network unless a filter matches. A match needs a filter for
  // ALL or for this context, and a glob match of its pattern on the URI.
  void resource(const std::string& method, const std::string& url,
                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    const std::wstring uri = wide(url);
    const bool filtered = std::ranges::any_of(state_->filters, [&](const Filter& f) {
      return (f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
             glob(f.uri, uri);
    });
    if (!filtered) {
      log_event("resource_to_network", {{"url", url}, {"filtered", false}});
      return;
    }
    auto args = make<ResourceRequested>(url, make<Request>(wide(method), uri), context);
    WebView& v = *view_.Get();
    v.resource_requested.raise(static_cast<ICoreWebView2*>(&v), args.Get());
    // Called only after the raise, so deferrals the handlers took are counted before it decides
    // whether to answer now.
    args->handlers_done();
  }

  void new_window(const std::string& uri, bool user_initiated) override {
    auto args = make<NewWindowRequested>(wide(uri), user_initiated);
    WebView& v = *view_.Get();
    v.new_window.raise(static_cast<ICoreWebView2*>(&v), args.Get());
    log_event("new_window", args->outcome());
  }

  void download(const std::string& uri) override {
    auto args = make<DownloadStarting>(make<Download>(wide(uri)));
    WebView& v = *view_.Get();
    v.download_starting.raise(static_cast<ICoreWebView2*>(&v), args.Get());
    log_event("download", {{"uri", uri}, {"saved", args->saved()}});
  }

  void context_menu(const std::vector<std::string>& entries, bool editable,
                    bool selection) override {
    auto items = make<MenuItems>();
    for (const auto& name : entries) {
      UINT32 count = 0;
      items->get_Count(&count);
      // Each entry is appended, and command ids start at 100 by position, so the third entry gets
      // 102.
      items->InsertValueAtIndex(count,
                                make<MenuItem>(wide(name), static_cast<INT32>(count) + 100).Get());
    }
    auto args = make<ContextMenuRequested>(items, make<MenuTarget>(editable, selection));
    WebView& v = *view_.Get();
    v.context_menu_requested.raise(static_cast<ICoreWebView2*>(&v), args.Get());
    log_event("context_menu", args->outcome());
  }

  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) override {
    // Live: the page's renderer really ends; the browser's report raises the event.
    if (state_->live && kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      state_->live->send({{"op", "crash"}});
      return;
    }
    raise_process_failed(kind);
  }

  bool live() const override {
    return state_->live != nullptr;
  }

  void evaluate(const std::string& script) override {
    // No completion waits for it: the answer is logged as `evaluated`.
    state_->live->send({{"op", "execute"}, {"id", ++state_->next_execution}, {"script", script}});
  }

  void click(int x, int y) override {
    // Through the view window, as the player's click comes.
    const LPARAM at = MAKELPARAM(x, y);
    ::PostMessageW(state_->live->window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(state_->live->window(), WM_LBUTTONUP, 0, at);
  }

  // Live: the page is made in the browser; `ready` runs once it exists there.
  void start_live(std::function<void()> ready) {
    // Every relay event comes through this callback. view_ready runs ready, which completes the
    // controller's creation; every other event goes to live_event. this stays valid because the
    // environment keeps every controller.
    state_->live = std::make_unique<LiveView>(state_->parent, [this, ready](const json& e) {
      if (e.value("ev", "") == "view_ready") {
        ready();
      } else {
        live_event(e);
      }
    });
  }

 private:
  void raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    WebView& v = *view_.Get();
    // A browser-process failure closes the view and clears the shared browser_alive flag, so the
    // environment refuses later controllers. Other kinds leave the view open.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // The engine closes the web view itself, and its environment's browser is gone.
      state_->closed = true;
      *state_->browser_alive = false;
    }
    v.process_failed.raise(static_cast<ICoreWebView2*>(&v), make<ProcessFailed>(kind).Get());
    log_event("process_failed", {{"kind", static_cast<int>(kind)}});
  }

  // ---- live mode: the relay's events, each on the UI thread in its own task ----
  void live_event(const json& e) {
    // Events arriving after the view closed are ignored.
    if (state_->closed) return;
    WebView& v = *view_.Get();
    auto* self = static_cast<ICoreWebView2*>(&v);
    const std::string kind = e.value("ev", "");
    if (kind == "request") {
      live_request(e);
    } else if (kind == "content_loading") {
      state_->source = wide(e.at("url").get<std::string>());
      ++state_->document;
      // Uses the navigation id of the latest main-document request, set in live_request.
      v.content_loading.raise(self, make<ContentLoading>(state_->navigation_id).Get());
    } else if (kind == "navigation_completed") {
      const bool success = e.at("success").get<bool>();
      const auto status = web_error_status(e.at("status").get<std::string>());
      v.navigation_completed.raise(
          self, make<NavigationCompleted>(success, status, state_->navigation_id).Get());
      log_event("navigation", {{"uri", state_->live_url},
                               {"success", success},
                               {"status", static_cast<int>(status)},
                               {"document", state_->document}});
    } else if (kind == "message") {
      live_message(e);
    } else if (kind == "frame_created") {
      const std::string id = e.at("frame").get<std::string>();
      std::weak_ptr<ViewState> weak = state_;
      // The frame's post callback holds only a weak reference to the state, so once the view state
      // is gone, posts to the frame send nothing.
      auto frame = make<Frame>(wide(e.value("name", "")), [weak, id](const std::string& text) {
        if (auto state = weak.lock(); state && state->live) {
          state->live->send({{"op", "post"}, {"frame", id}, {"json", text}});
        }
      });
      state_->live_frames[id] = frame;
      v.frame_created.raise(self, make<FrameCreated>(frame).Get());
    } else if (kind == "new_window") {
      auto args =
          make<NewWindowRequested>(wide(e.at("url").get<std::string>()), e.at("user").get<bool>());
      v.new_window.raise(self, args.Get());
      const json outcome = args->outcome();
      log_event("new_window", outcome);
      // handled tells the relay whether the program dealt with the request itself; otherwise the
      // engine's popup is taken.
      state_->live->send({{"op", "new_window"},
                          {"request", e.at("request")},
                          {"handled", !outcome.at("engine_popup").get<bool>()}});
    } else if (kind == "process_failed") {
      raise_process_failed(process_failed_kind(e.at("kind").get<std::string>()));
    } else if (kind == "executed") {
      // An id with no waiting handler came from evaluate() and is logged as evaluated. A waiting
      // handler is removed before it runs, and an answer without ok gives it E_FAIL.
      const int id = e.at("id").get<int>();
      const auto waiting = state_->executing.find(id);
      if (waiting == state_->executing.end()) {
        log_event("evaluated",
                  {{"id", id}, {"value", json::parse(e.value("json", "null"), nullptr, false)}});
        return;
      }
      auto done = waiting->second;
      state_->executing.erase(waiting);
      done->Invoke(e.value("ok", false) ? S_OK : E_FAIL,
                   wide(e.value("json", std::string("null"))).c_str());
    }
  }

  // A paused request: the top document's asks NavigationStarting first (a cancel fails it);
  // then the filters' match goes to WebResourceRequested, answered when its handlers and
  // deferrals are done; anything else goes on to the network.
  void live_request(const json& e) {
    WebView& v = *view_.Get();
    auto* self = static_cast<ICoreWebView2*>(&v);
    const std::string url = e.at("url").get<std::string>();
    const json key = e.at("request");
    // Only the top document's request gets NavigationStarting and a new navigation id. A cancel
    // makes the relay fail the request, and nothing else runs for it.
    if (e.value("main_document", false)) {
      const UINT64 id = ++state_->navigation_id;
      state_->live_url = url;
      auto starting = make<NavigationStarting>(wide(url), id);
      v.navigation_starting.raise(self, starting.Get());
      if (starting->cancelled()) {
        log_event("navigation_cancelled", {{"uri", url}});
        state_->live->send({{"op", "request"}, {"request", key}, {"action", "fail"}});
        return;
      }
    }
    const std::wstring uri = wide(url);
    // A request without a type counts as "Other".
    const auto context = resource_context(e.value("type", "Other"));
    const bool filtered = std::ranges::any_of(state_->filters, [&](const Filter& f) {
      return (f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
             glob(f.uri, uri);
    });
    if (!filtered) {
      state_->live->send({{"op", "request"}, {"request", key}, {"action", "continue"}});
      return;
    }
    // The answer may come later through deferrals. The weak reference means nothing is sent if the
    // view state is gone by then.
    std::weak_ptr<ViewState> weak = state_;
    auto args = make<ResourceRequested>(
        url, make<Request>(wide(e.value("method", "GET")), uri), context,
        [weak, key](Response* response) {
          auto state = weak.lock();
          if (!state || !state->live) return;
          // With no response put, the request continues to the network. Otherwise it is fulfilled
          // with the response's status, reason, header pairs and body bytes.
          if (response == nullptr) {
            state->live->send({{"op", "request"}, {"request", key}, {"action", "continue"}});
            return;
          }
          state->live->send({{"op", "request"},
                             {"request", key},
                             {"action", "fulfill"},
                             {"status", response->status()},
                             {"reason", response->reason()},
                             {"headers", response->header_pairs()}},
                            response->body());
        });
    v.resource_requested.raise(self, args.Get());
    args->handlers_done();
  }

  void live_message(const json& e) {
    if (!state_->settings->flags["IsWebMessageEnabled"]) {
      log_event("message_dropped", {{"why", "IsWebMessageEnabled is off"}});
      return;
    }
    const json message = json::parse(e.at("json").get<std::string>(), nullptr, false);
    // The page's File objects carry no path the relay could give: each is null.
    json files = json::array();
    // One null per File the page sent, so the collection's count matches the page's.
    for (std::size_t i = 0; i < e.value("files", json::array()).size(); ++i)
      files.push_back(nullptr);
    const std::wstring source = wide(e.value("source", ""));
    if (e.value("main", false)) {
      WebView& v = *view_.Get();
      if (v.web_message.empty()) log_event("message_unheard", {{"frame", "main"}});
      v.web_message.raise(static_cast<ICoreWebView2*>(&v),
                          make<WebMessage>(source, message, files).Get());
      return;
    }
    // A message from a frame no frame_created event reported, such as a nested frame's, is only
    // logged as unheard.
    const auto frame = state_->live_frames.find(e.value("frame", ""));
    if (frame == state_->live_frames.end()) {
      log_event("message_unheard", {{"frame", e.value("frame", "")}});  // a nested frame's
      return;
    }
    frame->second->message(source, message, files);
  }

  std::shared_ptr<ViewState> state_;
  ComPtr<WebView> view_;
  EventList<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed_;
  EventList<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested_;
  EventList<ICoreWebView2FocusChangedEventHandler> got_focus_;
  EventList<ICoreWebView2FocusChangedEventHandler> lost_focus_;
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_;
};

// ---- the environment --------------------------------------------------------------------------

class Environment final : public Object<StubICoreWebView2Environment, ICoreWebView2Environment> {
 public:
  // Argument and state errors return at once. Otherwise the call returns S_OK and a task posted to
  // the UI queue finishes it. That task can still fail, through an injected completion failure or
  // a parent window that is gone, before any controller is made.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    if (!::IsWindow(parent)) {
      log_call("Environment.CreateCoreWebView2Controller",
               {{"failed", hresult_text(E_INVALIDARG)}});
      return E_INVALIDARG;
    }
    // An environment whose browser process ended makes no more web views.
    if (!*browser_alive_) {
      log_call("Environment.CreateCoreWebView2Controller",
               {{"failed", hresult_text(kInvalidState)}});
      return kInvalidState;
    }
    if (const auto failed = injected_failure("Environment.CreateCoreWebView2Controller")) {
      log_call("Environment.CreateCoreWebView2Controller", {{"failed", hresult_text(*failed)}});
      return *failed;
    }
    log_call("Environment.CreateCoreWebView2Controller");
    close_window_if_asked("Environment.CreateCoreWebView2Controller", parent);
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
    ComPtr<ICoreWebView2Environment> self(this);
    const auto completion_failure =
        injected_completion_failure("Environment.CreateCoreWebView2Controller");
    // The task holds done and self, which keeps the handler and environment alive until it runs.
    // It also holds the alive flag that every new view shares.
    post_to_ui([done, self, parent, completion_failure, alive = browser_alive_] {
      if (completion_failure) {
        log_event("controller_failed", {{"result", hresult_text(*completion_failure)}});
        done->Invoke(*completion_failure, nullptr);
        return;
      }
      // The parent went before the web view could be made in it (assumed result: the window
      // handle is invalid).
      if (!::IsWindow(parent)) {
        const HRESULT gone = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        log_event("controller_failed", {{"result", hresult_text(gone)}});
        done->Invoke(gone, nullptr);
        return;
      }
      auto state = std::make_shared<ViewState>();
      state->parent = parent;
      state->environment = self;
      // Shared with the environment, so a browser failure in this view makes the environment
      // refuse later controllers.
      state->browser_alive = alive;
      auto controller = make<Controller>(state);
      // The scenario's engine lives as long as the process: the objects are kept for it.
      static std::vector<ComPtr<Controller>> kept;
      // Each controller added stays in this static list until the process ends.
      kept.push_back(controller);
      // The handler gets the controller first, and the scenario then starts with it as its engine.
      // In live mode this waits for the view_ready event.
      const auto created = [done, controller] {
        log_event("controller_created");
        done->Invoke(S_OK, controller.Get());
        start_scenario(controller.Get());
      };
      if (live_mode()) {
        controller->start_live(created);  // completed once the page exists in the browser
      } else {
        created();
      }
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    // Null reason and headers become empty strings, and the caller receives the new response's
    // only reference.
    if (out == nullptr) return E_POINTER;
    *out = make<Response>(content, status, reason != nullptr ? reason : L"",
                          headers != nullptr ? headers : L"")
               .Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    *out = co_string(scenario_settings().runtime_version);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* h, EventRegistrationToken* t) override {
    return versions_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken t) override {
    return versions_.remove(t);
  }

 private:
  EventList<ICoreWebView2NewBrowserVersionAvailableEventHandler> versions_;
  // Shared with every view this environment creates, which clears it when its browser process
  // fails.
  std::shared_ptr<bool> browser_alive_ = std::make_shared<bool>(true);
};

}  // namespace

// Detach from make and Attach into out move the one reference across without another AddRef.
ComPtr<ICoreWebView2Environment> make_environment() {
  ComPtr<ICoreWebView2Environment> out;
  out.Attach(make<Environment>().Detach());
  return out;
}

}  // namespace standin
