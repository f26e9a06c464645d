#pragma once
// A backend's port for the page document that writes down every call, for tables that read the
// document's protocol off the log.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/page_document.hpp"

namespace tavro::host::fakes {

class RecordingPort final : public DocumentPort {
 public:
  std::vector<std::string> log;
  bool reaches_page = true;  // send() finds a page script to take the batch
  bool flush_pending = false;
  bool fullscreen_now = false;

  bool send(const nlohmann::json& batch, std::optional<std::uint64_t> question) override {
    if (!reaches_page) {
      log.push_back("send refused");
      return false;
    }
    std::string line = "send";
    if (question) line += " question " + std::to_string(*question);
    for (const auto& d : batch) line += " " + d.at(1).get<std::string>();
    log.push_back(line);
    return true;
  }
  bool schedule_flush() override {
    log.push_back("schedule flush");
    flush_pending = true;
    return true;
  }
  void start_close_timer(std::chrono::milliseconds wait) override {
    log.push_back("start timer " + std::to_string(wait.count()));
  }
  void stop_close_timer() override { log.push_back("stop timer"); }
  void drop_shown() override { log.push_back("drop shown"); }
  void close_window() override { log.push_back("close window"); }
  void edit(EditCommand command) override {
    static constexpr const char* kNames[] = {"copy", "cut", "paste", "select_all", "undo", "redo"};
    log.push_back(std::string("edit ") + kNames[static_cast<int>(command)]);
  }
  void minimize() override { log.push_back("minimize"); }
  void toggle_maximize() override { log.push_back("toggle maximize"); }
  bool fullscreen() const override { return fullscreen_now; }
  void set_fullscreen(bool on) override { log.push_back(on ? "fullscreen on" : "fullscreen off"); }
  void quit() override { log.push_back("quit"); }
  void show_about() override { log.push_back("about"); }

  // The log since the last call, and a fresh one.
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

}  // namespace tavro::host::fakes
