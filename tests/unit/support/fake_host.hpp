#pragma once
// A recording fake of the host interface for unit tests: windows and an application that log
// every call in order, can be told to fail, and never touch a display.
//
// Call texts (FakeWindow::calls):
//   "fullscreen on" / "fullscreen off", "frame on" / "frame off",
//   "size logical {w}x{h}" / "size physical {w}x{h}", "nearest_monitor".
// FakeApp::calls: "create_window {label}", "find_window {label}", "request_exit {code}",
//   "exit_now {code}", "run". FakeApp::journal interleaves both, window calls prefixed with
//   "{label}: ".

#include <cstddef>
#include <expected>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/display_window.hpp"
#include "host/host.hpp"

namespace tavro::testing {

inline std::string describe_size(const WindowSize& size) {
  std::ostringstream out;
  out << std::setprecision(17);
  if (const auto* logical = std::get_if<LogicalSize>(&size)) {
    out << "logical " << logical->width << 'x' << logical->height;
  } else {
    const auto& physical = std::get<PhysicalSize>(size);
    out << "physical " << physical.width << 'x' << physical.height;
  }
  return out.str();
}

class FakeWindow : public host::Window {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

  // ---- what the test sets ----
  // The call with this 1-based number (counted over all calls) fails with failure_text;
  // 0: no call fails.
  std::size_t fail_at = 0;
  std::string failure_text = "runtime error: failed to send message to the webview";
  // What nearest_monitor yields when it is not the failing call.
  std::expected<std::optional<MonitorInfo>, std::string> monitor =
      std::optional<MonitorInfo>(MonitorInfo{1920, 1080});
  // When set, every call is also appended here, prefixed with "{label}: ".
  std::vector<std::string>* journal = nullptr;

  // ---- what the test reads ----
  std::vector<std::string> calls;
  // The window's state after the calls that succeeded.
  bool fullscreen = false;
  bool decorations = true;
  std::optional<WindowSize> client_size;

  std::string_view label() const override { return label_; }

  Status set_fullscreen_borderless(bool on) override {
    if (auto failed = record(std::string("fullscreen ") + (on ? "on" : "off"))) return *failed;
    fullscreen = on;
    return {};
  }

  Status set_frame_decorations(bool on) override {
    if (auto failed = record(std::string("frame ") + (on ? "on" : "off"))) return *failed;
    decorations = on;
    return {};
  }

  Status set_client_size(const WindowSize& size) override {
    if (auto failed = record("size " + describe_size(size))) return *failed;
    client_size = size;
    return {};
  }

  std::expected<std::optional<MonitorInfo>, std::string> nearest_monitor() override {
    if (auto failed = record("nearest_monitor")) return std::unexpected(failed->error());
    return monitor;
  }

 private:
  // Logs the call; the failure to return when this call is the one told to fail.
  std::optional<Status> record(std::string call) {
    if (journal != nullptr) journal->push_back(label_ + ": " + call);
    calls.push_back(std::move(call));
    if (fail_at != 0 && calls.size() == fail_at) return Status(std::unexpected(failure_text));
    return std::nullopt;
  }

  std::string label_;
};

// Thrown by FakeApp::exit_now and FakeApp::run, which may not return; tests catch it.
struct FakeProcessEnd {
  std::string what;  // "exit_now" or "run"
  int code = 0;
};

class FakeApp : public host::App {
 public:
  // ---- what the test sets ----
  host::StaticContext static_context;
  std::optional<std::filesystem::path> resource_directory;
  bool accept_exit = true;                           // request_exit's answer
  std::optional<std::string> create_window_failure;  // create_window fails with this text

  // ---- what the test reads ----
  std::vector<std::string> calls;
  std::vector<std::string> journal;  // app and window calls interleaved
  std::vector<host::MainWindowSpec> created;

  // A window that exists from the start (not through create_window).
  FakeWindow& add_window(std::string label = "main") {
    windows_.push_back(std::make_unique<FakeWindow>(std::move(label)));
    windows_.back()->journal = &journal;
    return *windows_.back();
  }

  FakeWindow* window(std::string_view label) {
    for (auto& w : windows_) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }

  const host::StaticContext& context() const override { return static_context; }

  std::optional<std::filesystem::path> resource_dir() const override { return resource_directory; }

  std::string host_version() const override { return "fake host"; }

  std::expected<host::Window*, std::string> create_window(
      const host::MainWindowSpec& window_spec) override {
    log("create_window " + window_spec.label);
    created.push_back(window_spec);
    if (create_window_failure) return std::unexpected(*create_window_failure);
    return &add_window(window_spec.label);
  }

  host::Window* find_window(std::string_view label) override {
    log("find_window " + std::string(label));
    return window(label);
  }

  bool request_exit(int code) override {
    log("request_exit " + std::to_string(code));
    return accept_exit;
  }

  [[noreturn]] void exit_now(int code) override {
    log("exit_now " + std::to_string(code));
    throw FakeProcessEnd{"exit_now", code};
  }

  [[noreturn]] void run() override {
    log("run");
    throw FakeProcessEnd{"run", 0};
  }

 private:
  void log(std::string call) {
    journal.push_back(call);
    calls.push_back(std::move(call));
  }

  std::vector<std::unique_ptr<FakeWindow>> windows_;
};

}  // namespace tavro::testing
