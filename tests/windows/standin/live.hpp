#pragma once
// The stand-in's live mode (TAVRO_STANDIN_LIVE=<port>): each web view's page runs in headless
// Chromium, driven by the relay on the Linux side (relay.py) over TCP on 127.0.0.1. A LiveView is
// one web view there: it sends the program's calls as the relay's ops, draws the page's pixels
// in a child window of the program's window, passes that window's clicks and keys on, and hands
// every other event of the relay to its owner on the UI thread, one posted task each, in order.

#include <optional>

#include "standin.hpp"

namespace standin {

// The relay's port when live mode is on.
std::optional<int> live_port();
inline bool live_mode() {
  return live_port().has_value();
}

class LiveView {
 public:
  // `on_event` gets each relay event for this view (pixels aside), on the UI thread.
  using Handler = std::function<void(const json& event)>;
  LiveView(HWND parent, Handler on_event);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // An op for this view (its number is added); `raw`: bytes that follow it (a response body).
  void send(json op, const std::string& raw = {});
  void bounds(const RECT& bounds);
  void visible(bool visible);
  void background(COREWEBVIEW2_COLOR colour);
  // The page's view goes: the relay closes it, the child window is destroyed.
  void close();
  HWND window() const { return window_; }

  // The view window's procedure, which reaches these.
  void paint(HWND hwnd);
  void input(UINT message, WPARAM wparam, LPARAM lparam);
  void take_pixels(const std::string& png);
  void deliver(const json& event) {
    if (on_event_) on_event_(event);
  }

 private:
  int number_;
  HWND window_ = nullptr;
  Handler on_event_;
  std::vector<std::uint8_t> pixels_;  // the last frame, BGRA top-down
  int width_ = 0;
  int height_ = 0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  bool closed_ = false;
};

// The network of every live view, as its browser sees it (a connectivity step's DISCONNECTED).
void live_offline(bool offline);

}  // namespace standin
