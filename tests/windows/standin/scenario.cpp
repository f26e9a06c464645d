// The call log, the UI-thread queue and the scenario's steps.

#include "engine.hpp"
#include "live.hpp"

#include <bcrypt.h>
#include <netlistmgr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace standin {
namespace {

// One of these is posted per pending task; queue_proc runs one task for each.
constexpr UINT kRunQueued = WM_APP + 7;
constexpr UINT_PTR kWaitTimer = 1;
constexpr UINT_PTR kPauseTimer = 2;
// Set by ensure_ui_window to the thread that first calls it. It is 0 until then, so on_ui_thread
// is false before that call.
DWORD g_ui_thread = 0;

// ---- log ----------------------------------------------------------------------------------------

struct Log {
  // One lock covers the file, the entries and `seq`, so entries appear in sequence order both in
  // the file and in memory.
  std::mutex lock;
  std::FILE* file = nullptr;
  // Every entry is kept for the whole run so that a wait can search back from the scenario's
  // cursor.
  std::vector<json> entries;
  std::int64_t seq = 0;
};

Log& the_log() {
  // Made once, on first use, and never freed. The file named by TAVRO_STANDIN_LOG is opened then
  // and truncated; without that variable, entries are kept in memory only.
  static Log* log = [] {
    auto* made = new Log;
    if (const char* path = std::getenv("TAVRO_STANDIN_LOG"); path != nullptr && *path != '\0') {
      made->file = std::fopen(path, "wb");
    }
    return made;
  }();
  return *log;
}

void check_wait();
void run_next();

// Each entry gets the next sequence number, starting at 1, and is written as one JSON line. The
// line is flushed at once, so the file is complete even when scenario_failed ends the process with
// ExitProcess.
void write_entry(json entry) {
  Log& log = the_log();
  {
    std::lock_guard guard(log.lock);
    entry["seq"] = ++log.seq;
    if (log.file != nullptr) {
      // Invalid UTF-8 in a string is replaced instead of making dump throw, so a log call cannot
      // fail on odd text.
      const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
      std::fwrite(line.data(), 1, line.size(), log.file);
      std::fflush(log.file);
    }
    log.entries.push_back(std::move(entry));
  }
  // Any new entry may meet the pending wait, so a check is queued. It runs on the UI thread even
  // when the entry came from another thread, such as the ping thread.
  post_to_ui(check_wait);
}

// ---- UI-thread queue ----------------------------------------------------------------------------

struct Queue {
  std::mutex lock;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;
};

Queue& the_queue() {
  static Queue* queue = new Queue;
  return *queue;
}

LRESULT CALLBACK queue_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunQueued) {
    // One task per message, so that the program's own messages interleave; one message per
    // task left (tasks queued before the window existed included).
    std::function<void()> task;
    {
      std::lock_guard guard(the_queue().lock);
      // An extra message can find the deque empty, for instance when ensure_ui_window and
      // post_to_ui both posted for the same task.
      if (the_queue().tasks.empty()) return 0;
      task = std::move(the_queue().tasks.front());
      the_queue().tasks.pop_front();
      // The next message is posted while the lock is held, and the task runs after the lock is
      // released. A task can therefore post further tasks without blocking on this mutex.
      if (!the_queue().tasks.empty()) ::PostMessageW(hwnd, kRunQueued, 0, 0);
    }
    task();
    return 0;
  }
  // Fires every 100 ms while a wait is pending. A file wait, or a wait's timeout, is then checked
  // even when no log entry arrives.
  if (message == WM_TIMER && wparam == kWaitTimer) {
    check_wait();
    return 0;
  }
  if (message == WM_TIMER && wparam == kPauseTimer) {
    ::KillTimer(hwnd, kPauseTimer);
    run_next();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- scenario -----------------------------------------------------------------------------------

struct Scenario {
  Settings settings;
  std::vector<json> steps;
  // Index of the step to run next; it equals steps.size() once all steps have run.
  std::size_t next = 0;
  bool started = false;
  // True while the wait step at `next` is unmet; run_next does nothing while it is set.
  bool waiting = false;
  std::size_t cursor = 0;  // log entries before this one are not matched by the next wait
  std::chrono::steady_clock::time_point deadline;
  std::optional<std::chrono::steady_clock::time_point> resume_at;  // a pause step's end
  // Null before start_scenario and after stop_scenario; run_next does nothing while it is null.
  Engine* engine = nullptr;
};

// A number is used as it stands. A string is read as hex, and stoul accepts an optional 0x prefix,
// so "0x80004005" and "80004005" give the same HRESULT. A string that is not hex throws.
HRESULT hresult_of(const json& value) {
  if (value.is_number_integer()) return static_cast<HRESULT>(value.get<std::int64_t>());
  return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 16));
}

void read_failures(const json& value, std::map<std::string, HRESULT, std::less<>>& into) {
  // The value is an object from call names to results. A later line naming the same call replaces
  // the earlier result.
  for (const auto& [call, result] : value.items()) into[call] = hresult_of(result);
}

// The setup lines' keys besides runtime_version (README.md).
using SetupFn = void (*)(const json&, Settings&);
// One line may carry several of these keys and a step as well; each key present updates the
// settings.
const std::map<std::string, SetupFn> kSetupKeys = {
    {"fail", [](const json& v, Settings& s) { read_failures(v, s.failures); }},
    {"fail_completion",
     [](const json& v, Settings& s) { read_failures(v, s.completion_failures); }},
    {"close_window_at",
     [](const json& v, Settings& s) { s.close_window_at = v.get<std::string>(); }},
};

Scenario& the_scenario() {
  // Read once, on first use. Without TAVRO_STANDIN_SCENARIO there are no steps and the runtime
  // version is the build's target version.
  static Scenario* scenario = [] {
    auto* made = new Scenario;
    made->settings.runtime_version = TAVRO_STANDIN_TARGET_VERSION;
    const char* path = std::getenv("TAVRO_STANDIN_SCENARIO");
    if (path == nullptr || *path == '\0') return made;
    std::ifstream in(path, std::ios::binary);
    if (!in) scenario_failed(std::string("cannot read the scenario ") + path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // Lines of only spaces, tabs or carriage returns are skipped but still counted, so errors
      // name the file's own line number.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      // Parsing does not throw. An invalid line parses to a discarded value, which is not an
      // object, and so fails the scenario.
      json step = json::parse(line, nullptr, false);
      if (!step.is_object())
        scenario_failed("scenario line " + std::to_string(number) + " is not a JSON object");
      if (step.contains("runtime_version")) {
        made->settings.runtime_version = wide(step["runtime_version"].get<std::string>());
      }
      for (const auto& [key, read] : kSetupKeys) {
        if (step.contains(key)) read(step.at(key), made->settings);
      }
      // Only lines with "step" become steps; other lines only set settings.
      if (step.contains("step")) made->steps.push_back(std::move(step));
    }
    return made;
  }();
  return *scenario;
}

// True when every field of `want` is in `entry` with the same value (objects: recursively).
bool matches(const json& entry, const json& want) {
  // Values that are not objects must be equal; an object entry may carry more fields than `want`.
  // For example, want {"call":"NetworkList.Advise"} matches
  // {"call":"NetworkList.Advise","cookie":1,"seq":4}.
  if (!want.is_object()) return entry == want;
  if (!entry.is_object()) return false;
  for (const auto& [key, value] : want.items()) {
    const auto found = entry.find(key);
    if (found == entry.end() || !matches(*found, value)) return false;
  }
  return true;
}

void run_next();

// Runs after each log entry and on every wait timer tick. Once the wait at `next` is met, it kills
// the timer and moves on to the following step.
void check_wait() {
  Scenario& s = the_scenario();
  // Checks queued by write_entry arrive at any time and return here when no wait is pending.
  if (!s.waiting) return;
  const json& step = s.steps[s.next];
  if (step.contains("file")) {
    // A file the test makes when the scenario may go on (another program's state, say).
    const std::wstring path = wide(step.at("file").get<std::string>());
    // The wait holds for as long as the file does not exist.
    s.waiting = ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  } else {
    // The pattern is the step's "with" object plus the event or call name. For example,
    // {"step":"wait","event":"step","with":{"number":2}} waits for the log entry of step 2.
    json want = step.value("with", json::object());
    if (step.contains("event")) {
      want["event"] = step.at("event");
    } else {
      want["call"] = step.at("call");
    }
    Log& log = the_log();
    // Held while scanning, since other threads may append entries meanwhile.
    std::lock_guard guard(log.lock);
    for (std::size_t i = s.cursor; i < log.entries.size(); ++i) {
      if (matches(log.entries[i], want)) {
        // The next wait searches from the entry after this match. An entry therefore meets at most
        // one wait, but entries logged before a later wait began can still meet it.
        s.cursor = i + 1;
        s.waiting = false;
        break;
      }
    }
  }
  if (!s.waiting) {
    ::KillTimer(the_queue().window, kWaitTimer);
    ++s.next;
    // The next step is queued, not run here, because check_wait may itself have been reached
    // through a logging call.
    post_to_ui(run_next);
    return;
  }
  // A wait past its deadline ends the whole process through scenario_failed, naming the 1-based
  // step number.
  if (std::chrono::steady_clock::now() > s.deadline) {
    scenario_failed("step " + std::to_string(s.next + 1) + " waited in vain: " + step.dump());
  }
}

template <class Enum>
Enum named(const json& step, const char* key, const std::map<std::string, Enum>& names) {
  const std::string name = step.at(key).get<std::string>();
  const auto found = names.find(name);
  if (found == names.end()) scenario_failed(std::string("unknown ") + key + " " + name);
  return found->second;
}

const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> kErrorStatuses = {
    {"UNKNOWN", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
    {"CERTIFICATE_COMMON_NAME_IS_INCORRECT",
     COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
    {"CERTIFICATE_EXPIRED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
    {"CLIENT_CERTIFICATE_CONTAINS_ERRORS",
     COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS},
    {"CERTIFICATE_REVOKED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
    {"CERTIFICATE_IS_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
    {"SERVER_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
    {"TIMEOUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
    {"ERROR_HTTP_INVALID_SERVER_RESPONSE",
     COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
    {"CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
    {"DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
    {"CANNOT_CONNECT", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
    {"HOST_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
    {"OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
    {"REDIRECT_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
    {"UNEXPECTED_ERROR", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR},
    {"VALID_AUTHENTICATION_CREDENTIALS_REQUIRED",
     COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED},
    {"VALID_PROXY_AUTHENTICATION_REQUIRED",
     COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED},
};

const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> kContexts = {
    {"ALL", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL},
    {"DOCUMENT", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
    {"STYLESHEET", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
    {"IMAGE", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
    {"MEDIA", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
    {"FONT", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
    {"SCRIPT", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
    {"XML_HTTP_REQUEST", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
    {"FETCH", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
    {"OTHER", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER},
};

const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kFailures = {
    {"BROWSER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {"RENDER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
    {"RENDER_PROCESS_UNRESPONSIVE", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    {"FRAME_RENDER_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
    {"GPU_PROCESS_EXITED", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
};

// at() and get() throw when the key is missing or its value is not a string.
std::string text_of(const json& step, const char* key) {
  return step.at(key).get<std::string>();
}

// An icon's pixel size, [width, height]; null without one.
json icon_size(HICON icon) {
  // GetIconInfo hands back bitmaps that the caller owns, so both are deleted below.
  ICONINFO info{};
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return nullptr;
  BITMAP bitmap{};
  const HBITMAP colour = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
  ::GetObjectW(colour, sizeof(bitmap), &bitmap);
  // An icon with only a mask has its two masks stacked in one bitmap, which is twice the icon's
  // height. A 32×64 mask gives [32, 32].
  const int height = info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2;
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, height};
}

DWORD process_of(HWND hwnd) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  return process;
}

// Every visible top-level window on the desktop, of any process.
json desktop_windows() {
  // Includes windows of other processes, each with its process id, so a report shows what else is
  // on screen.
  json found = json::array();
  ::EnumWindows(
      [](HWND hwnd, LPARAM into) -> BOOL {
        if (!::IsWindowVisible(hwnd)) return TRUE;
        wchar_t title[512] = {};
        wchar_t class_name[256] = {};
        ::GetWindowTextW(hwnd, title, 512);
        ::GetClassNameW(hwnd, class_name, 256);
        reinterpret_cast<json*>(into)->push_back(
            {{"handle", reinterpret_cast<std::uintptr_t>(hwnd)},
             {"process", process_of(hwnd)},
             {"class", utf8(class_name)},
             {"title", utf8(title)}});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

json window_state(HWND hwnd) {
  RECT window{};
  RECT client{};
  ::GetWindowRect(hwnd, &window);
  ::GetClientRect(hwnd, &client);
  wchar_t title[512] = {};
  ::GetWindowTextW(hwnd, title, 512);
  // The class background brush is read here and checked further below before its colour is taken.
  const auto brush = reinterpret_cast<HBRUSH>(::GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
  json state = {
      {"rect", {window.left, window.top, window.right, window.bottom}},
      {"client", {client.left, client.top, client.right, client.bottom}},
      {"style", static_cast<std::uint32_t>(::GetWindowLongW(hwnd, GWL_STYLE))},
      {"ex_style", static_cast<std::uint32_t>(::GetWindowLongW(hwnd, GWL_EXSTYLE))},
      {"title", utf8(title)},
      {"visible", ::IsWindowVisible(hwnd) != FALSE},
      {"focus_in_window",
       ::GetFocus() != nullptr && (::GetFocus() == hwnd || ::IsChild(hwnd, ::GetFocus()))},
      {"handle", reinterpret_cast<std::uintptr_t>(hwnd)},
      {"process", process_of(hwnd)},
      {"top_level", ::GetAncestor(hwnd, GA_ROOT) == hwnd},
  };
  state["small_icon"] = icon_size(reinterpret_cast<HICON>(::GetClassLongPtrW(hwnd, GCLP_HICONSM)));
  state["icon"] = icon_size(reinterpret_cast<HICON>(::GetClassLongPtrW(hwnd, GCLP_HICON)));
  // The system's small icon size, to compare with the class's small icon.
  state["system_small_icon"] = {::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // Monitor and work area are left out of the state when the lookup fails.
  if (::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& m = monitor.rcMonitor;
    const RECT& w = monitor.rcWork;
    state["monitor"] = {m.left, m.top, m.right, m.bottom};
    state["work_area"] = {w.left, w.top, w.right, w.bottom};
  }
  // The class brush's colour, when it is a solid brush of our own (not a system colour index).
  LOGBRUSH info{};
  if (reinterpret_cast<std::uintptr_t>(brush) > 64 &&
      ::GetObjectW(brush, sizeof(info), &info) == sizeof(info)) {
    // "#rrggbb" and its terminator fit in 8 chars.
    char colour[8];
    std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", GetRValue(info.lbColor),
                  GetGValue(info.lbColor), GetBValue(info.lbColor));
    state["brush"] = colour;
  } else {
    state["brush"] = nullptr;
  }
  return state;
}

const std::map<std::string, int> kConnectivity = {
    {"DISCONNECTED", NLM_CONNECTIVITY_DISCONNECTED},
    {"IPV4_NOTRAFFIC", NLM_CONNECTIVITY_IPV4_NOTRAFFIC},
    {"IPV6_NOTRAFFIC", NLM_CONNECTIVITY_IPV6_NOTRAFFIC},
    {"IPV4_SUBNET", NLM_CONNECTIVITY_IPV4_SUBNET},
    {"IPV4_LOCALNETWORK", NLM_CONNECTIVITY_IPV4_LOCALNETWORK},
    {"IPV4_INTERNET", NLM_CONNECTIVITY_IPV4_INTERNET},
    {"IPV6_SUBNET", NLM_CONNECTIVITY_IPV6_SUBNET},
    {"IPV6_LOCALNETWORK", NLM_CONNECTIVITY_IPV6_LOCALNETWORK},
    {"IPV6_INTERNET", NLM_CONNECTIVITY_IPV6_INTERNET},
};

// The flags named in the step's `value` list, together.
int connectivity_of(const json& step) {
  // ["IPV4_INTERNET","IPV6_INTERNET"] ORs the two flags together. An empty list gives 0, which
  // equals NLM_CONNECTIVITY_DISCONNECTED.
  int value = 0;
  for (const auto& name : step.at("value")) {
    const auto found = kConnectivity.find(name.get<std::string>());
    if (found == kConnectivity.end()) scenario_failed("unknown connectivity " + name.dump());
    value |= found->second;
  }
  return value;
}

using StepFn = void (*)(Engine&, const json&);

// Null, so the fault step's write through it raises an access violation. volatile keeps that write
// from being optimised away.
int* volatile g_fault_target = nullptr;

// Each step's action by name. Fields read with value() are optional and have the defaults shown;
// fields read with at() are required, and at() throws when they are missing.
const std::map<std::string, StepFn> kSteps = {
    {"navigation",
     [](Engine& e, const json& s) {
       // Without "status", the navigation succeeds and the error status is UNKNOWN. A failing
       // status must be a name in kErrorStatuses. Without "url", the engine's current navigated
       // URL is used.
       const std::string status = s.value("status", std::string("success"));
       const bool success = status == "success";
       e.navigation(
           s.contains("url") ? text_of(s, "url") : e.navigated(),
           success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : named(s, "status", kErrorStatuses),
           success);
     }},
    {"document_created", [](Engine& e, const json&) { e.document_created(); }},
    {"frame_created",
     [](Engine& e, const json& s) { e.frame_created(s.value("name", std::string("child"))); }},
    {"message",
     [](Engine& e, const json& s) {
       // Without "files", an empty list is used; any other value must be a list whose items are
       // all strings or null.
       const json files = s.value("files", json::array());
       const auto path_or_null = [](const json& f) { return f.is_string() || f.is_null(); };
       if (!files.is_array() || !std::ranges::all_of(files, path_or_null)) {
         scenario_failed("a message's files are a list of paths or nulls: " + files.dump());
       }
       // "frame": "child" sends the message from the child frame; any other value, or none, sends
       // it from the main frame.
       e.message(s.value("frame", std::string("main")) == "child", text_of(s, "source"),
                 s.at("json"), files);
     }},
    {"resource",
     [](Engine& e, const json& s) {
       e.resource(s.value("method", std::string("GET")), text_of(s, "url"),
                  s.contains("context") ? named(s, "context", kContexts)
                                        : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
     }},
    {"new_window",
     [](Engine& e, const json& s) {
       e.new_window(text_of(s, "uri"), s.value("user_initiated", true));
     }},
    {"download", [](Engine& e, const json& s) { e.download(text_of(s, "uri")); }},
    {"process_failed",
     [](Engine& e, const json& s) { e.process_failed(named(s, "kind", kFailures)); }},
    {"context_menu",
     [](Engine& e, const json& s) {
       e.context_menu(s.at("entries").get<std::vector<std::string>>(), s.value("editable", false),
                      s.value("selection", false));
     }},
    {"focus",
     [](Engine& e, const json& s) {
       // Any value other than "activate" sends WA_INACTIVE.
       const bool active = s.value("window", std::string("activate")) == "activate";
       log_event("window_activation", {{"active", active}});
       ::SendMessageW(e.parent(), WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
     }},
    {"report",
     [](Engine& e, const json&) {
       log_event("report", {{"engine", e.report()},
                            {"window", window_state(e.parent())},
                            {"desktop", desktop_windows()}});
     }},
    {"close", [](Engine& e, const json&) { ::PostMessageW(e.parent(), WM_CLOSE, 0, 0); }},
    {"fault",
     [](Engine&, const json&) {
       // An access violation on the program's UI thread, inside its message loop, as a fault in
       // the engine's callback would be: the crash-report test's fault on purpose.
       log_event("faulting");
       *g_fault_target = 1;
     }},
    {"connectivity",
     [](Engine& e, const json& s) {
       const int value = connectivity_of(s);
       // Live: the browser's network goes (and comes back) with it.
       if (e.live()) live_offline(value == NLM_CONNECTIVITY_DISCONNECTED);
       // The live browser's network state changes before the sinks are told.
       raise_connectivity(value);
     }},
    {"eval", [](Engine& e, const json& s) { e.evaluate(text_of(s, "script")); }},
    {"click",
     [](Engine& e, const json& s) { e.click(s.at("x").get<int>(), s.at("y").get<int>()); }},
    {"pause",
     [](Engine&, const json& s) {
       // This only sets the resume time. run_next checks it before the next step, so the pause
       // delays the step that follows it.
       the_scenario().resume_at =
           std::chrono::steady_clock::now() + std::chrono::milliseconds(s.at("ms").get<int>());
     }},
    {"ping_window",
     [](Engine& e, const json& s) {
       // From another thread, as Windows asks a window whether it hangs: answered only when the
       // program's UI thread takes its messages.
       struct Ping {
         HWND window;
         UINT timeout_ms;
       };
       // The thread takes ownership of the Ping and frees it through unique_ptr. It is deleted
       // here only when the thread could not start.
       auto* ping = new Ping{e.parent(), s.value("timeout_ms", 2000U)};
       const HANDLE thread = ::CreateThread(
           nullptr, 0,
           [](void* data) -> DWORD {
             std::unique_ptr<Ping> p(static_cast<Ping*>(data));
             const auto began = std::chrono::steady_clock::now();
             DWORD_PTR result = 0;
             // With SMTO_ABORTIFHUNG, the call returns at once if the system already considers the
             // window hung. The logged ms shows how long the answer took.
             const bool answered =
                 ::SendMessageTimeoutW(p->window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                       p->timeout_ms, &result) != 0;
             const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - began)
                                 .count();
             log_event("window_answered", {{"answered", answered}, {"ms", ms}});
             return 0;
           },
           ping, 0, nullptr);
       if (thread == nullptr) {
         delete ping;
         scenario_failed("cannot start the ping thread");
       }
       ::CloseHandle(thread);
     }},
    {"move_window",
     [](Engine& e, const json& s) {
       ::SetWindowPos(e.parent(), nullptr, s.at("x").get<int>(), s.at("y").get<int>(), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
     }},
    {"resize_window",
     [](Engine& e, const json& s) {
       ::SetWindowPos(e.parent(), nullptr, 0, 0, s.at("width").get<int>(),
                      s.at("height").get<int>(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
     }},
    {"theme",
     [](Engine& e, const json& s) {
       // What Windows does when the player switches the app mode: the setting, then the
       // broadcast naming the colour set.
       const DWORD light = s.at("dark").get<bool>() ? 0 : 1;
       ::RegSetKeyValueW(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                         L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
       ::SendMessageW(e.parent(), WM_SETTINGCHANGE, 0,
                      reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
     }},
    {"dpi_changed",
     [](Engine& e, const json& s) {
       // What Windows sends when the window's monitor scale changes: the new DPI and a proposed
       // window rectangle for it.
       const auto dpi = s.at("dpi").get<WORD>();
       // [left, top, right, bottom] of the proposed window rectangle.
       const auto r = s.at("rect");
       RECT proposed{r[0].get<LONG>(), r[1].get<LONG>(), r[2].get<LONG>(), r[3].get<LONG>()};
       ::SendMessageW(e.parent(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                      reinterpret_cast<LPARAM>(&proposed));
     }},
};

// What a live page does itself: a scenario may not speak for it. And what only a live page can do.
const std::set<std::string, std::less<>> kPageSteps = {
    "navigation", "document_created", "frame_created", "message",
    "resource",   "new_window",       "download"};
const std::set<std::string, std::less<>> kLiveSteps = {"eval", "click"};

// Runs the steps one at a time through the queue. It returns early when there is no engine, a wait
// is pending, a pause is not over, or every step has run.
void run_next() {
  Scenario& s = the_scenario();
  if (s.engine == nullptr || s.waiting || s.next >= s.steps.size()) return;
  if (s.resume_at) {
    const auto left = *s.resume_at - std::chrono::steady_clock::now();
    if (left > std::chrono::milliseconds(0)) {
      // The remaining time is rounded up, so 1.2 ms left sets a 2 ms timer and the pause never
      // ends early.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      ::SetTimer(the_queue().window, kPauseTimer, static_cast<UINT>(ms), nullptr);
      return;
    }
    s.resume_at.reset();
  }
  const json& step = s.steps[s.next];
  const std::string name = step.at("step").get<std::string>();
  if (name == "wait") {  // the one step that does not run at once
    s.waiting = true;
    // A wait's timeout defaults to 30000 ms when the step gives none.
    s.deadline = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(step.value("timeout_ms", 30000));
    ::SetTimer(the_queue().window, kWaitTimer, 100, nullptr);
    // Checked at once, so a wait already met by earlier entries goes on without waiting for a
    // timer tick.
    check_wait();
    return;
  }
  const auto found = kSteps.find(name);
  if (found == kSteps.end()) scenario_failed("unknown step " + name);
  // These checks run before the step is logged or run, so a misplaced step ends the run without
  // taking effect.
  if (s.engine->live() && kPageSteps.contains(name)) {
    scenario_failed("step " + name + " is the live page's own");
  }
  if (!s.engine->live() && kLiveSteps.contains(name)) {
    scenario_failed("step " + name + " needs the live engine (TAVRO_STANDIN_LIVE)");
  }
  // Logged before the step runs, with a 1-based number, so later waits can match it by number.
  log_event("step", {{"number", s.next + 1}, {"step", step}});
  found->second(*s.engine, step);
  ++s.next;
  if (s.next == s.steps.size()) log_event("scenario_done");
  // Queued rather than looped, so the program's own messages and other tasks run between steps.
  post_to_ui(run_next);
}

}  // namespace

void log_call(std::string name, json fields) {
  // The name is stored as "call", replacing any "call" field already in `fields`.
  fields["call"] = std::move(name);
  write_entry(std::move(fields));
}

void log_event(std::string name, json fields) {
  fields["event"] = std::move(name);
  write_entry(std::move(fields));
}

std::string hresult_text(HRESULT result) {
  char text[16];
  // E_FAIL gives "0x80004005": eight lowercase hex digits after 0x.
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

std::string sha256_hex(const std::uint8_t* data, std::size_t size) {
  // Opened once and kept for the process; if it cannot be opened, the scenario fails.
  static BCRYPT_ALG_HANDLE sha = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      scenario_failed("no SHA-256 provider");
    }
    return opened;
  }();
  unsigned char digest[32] = {};
  if (!BCRYPT_SUCCESS(::BCryptHash(sha, nullptr, 0, const_cast<PUCHAR>(data),
                                   static_cast<ULONG>(size), digest, 32))) {
    scenario_failed("cannot hash a body");
  }
  std::string hex;
  // The 32 digest bytes become 64 lowercase hex digits.
  for (unsigned char b : digest) {
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", b);
    hex += pair;
  }
  return hex;
}

HRESULT not_modelled(const char* method) {
  // Logged so that a test can see which unmodelled method the program reached.
  log_event("not_modelled", {{"method", method}});
  return E_NOTIMPL;
}

COREWEBVIEW2_WEB_ERROR_STATUS web_error_status(const std::string& name) {
  const auto found = kErrorStatuses.find(name);
  if (found == kErrorStatuses.end()) scenario_failed("unknown web error status " + name);
  return found->second;
}

COREWEBVIEW2_PROCESS_FAILED_KIND process_failed_kind(const std::string& name) {
  const auto found = kFailures.find(name);
  if (found == kFailures.end()) scenario_failed("unknown process failure " + name);
  return found->second;
}

const Settings& scenario_settings() {
  return the_scenario().settings;
}

namespace {
std::optional<HRESULT> find_failure(const std::map<std::string, HRESULT, std::less<>>& failures,
                                    std::string_view call) {
  // The transparent comparator lets a string_view look up the map without making a std::string.
  const auto found = failures.find(call);
  if (found == failures.end()) return std::nullopt;
  return found->second;
}
}  // namespace

std::optional<HRESULT> injected_failure(std::string_view call) {
  return find_failure(scenario_settings().failures, call);
}

std::optional<HRESULT> injected_completion_failure(std::string_view call) {
  return find_failure(scenario_settings().completion_failures, call);
}

void close_window_if_asked(std::string_view call, HWND window) {
  // The window is asked to close each time the call named in close_window_at is made, but only
  // when the caller has a window.
  if (scenario_settings().close_window_at != call || window == nullptr) return;
  log_event("window_closed_by_player", {{"at", std::string(call)}});
  ::PostMessageW(window, WM_CLOSE, 0, 0);
}

bool on_ui_thread() {
  // False until ensure_ui_window has run.
  return g_ui_thread != 0 && ::GetCurrentThreadId() == g_ui_thread;
}

// With a new engine after a close, the steps continue from `next`; only the first call logs
// scenario_started.
void start_scenario(Engine* engine) {
  Scenario& s = the_scenario();
  s.engine = engine;
  if (s.started) {
    post_to_ui(run_next);  // a new web view after the old one closed: the steps go on with it
    return;
  }
  s.started = true;
  log_event("scenario_started", {{"steps", s.steps.size()}, {"process", ::GetCurrentProcessId()}});
  post_to_ui(run_next);
}

void stop_scenario() {
  // Queued run_next calls then do nothing until start_scenario gives an engine again.
  the_scenario().engine = nullptr;
}

// Logs the reason, prints it, flushes every C stream, and ends the process with exit code 97
// without unwinding.
void scenario_failed(const std::string& why) {
  log_event("scenario_failed", {{"why", why}});
  std::fprintf(stderr, "stand-in engine: %s\n", why.c_str());
  std::fflush(nullptr);
  ::ExitProcess(97);
}

// Only the first call does anything; its thread becomes the UI thread.
void ensure_ui_window() {
  Queue& q = the_queue();
  if (q.window != nullptr) return;
  g_ui_thread = ::GetCurrentThreadId();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = queue_proc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TavroStandinEngine";
  ::RegisterClassW(&window_class);
  // HWND_MESSAGE makes a message-only window. It is never shown but still gets posted messages and
  // timers.
  q.window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, window_class.hInstance, nullptr);
  ::PostMessageW(q.window, kRunQueued, 0, 0);
}

void post_to_ui(std::function<void()> fn) {
  Queue& q = the_queue();
  {
    std::lock_guard guard(q.lock);
    q.tasks.push_back(std::move(fn));
  }
  // Before the window exists, the task waits in the deque; ensure_ui_window's first post starts
  // draining it.
  if (q.window != nullptr) ::PostMessageW(q.window, kRunQueued, 0, 0);
}

std::string utf8(LPCWSTR text) {
  // Null and empty input both give an empty string.
  if (text == nullptr || *text == L'\0') return {};
  // With -1 as the length, the count includes the terminator, hence the resize to length - 1
  // below.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length) - 1);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The explicit size counts no terminator, so no resize is needed.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

LPWSTR co_string(const std::wstring* text) {
  // Null input, or a failed allocation, gives null; otherwise the caller frees the result with
  // CoTaskMemFree.
  if (text == nullptr) return nullptr;
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text->size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  text->copy(out, text->size());
  out[text->size()] = L'\0';
  return out;
}

}  // namespace standin
