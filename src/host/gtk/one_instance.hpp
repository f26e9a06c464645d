#pragma once
// One shell per session: the application's identifier is its unique name on the session bus. A
// second start asks the first to show its window and ends before it reads or writes anything.

#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace tavro::host::gtk {

class OneInstance {
 public:
  // `raise` runs in the first shell whenever another start hands over to it.
  OneInstance(const std::string& identifier, std::function<void()> raise);
  ~OneInstance();
  OneInstance(const OneInstance&) = delete;
  OneInstance& operator=(const OneInstance&) = delete;

  // Another shell runs and has been asked to show its window: this one should end.
  bool handed_over() const { return handed_over_; }
  // What windows join (on Wayland this gives them the desktop entry's app id).
  GtkApplication* application() const { return application_; }

 private:
  GtkApplication* application_ = nullptr;
  std::function<void()> raise_;
  bool handed_over_ = false;
};

}  // namespace tavro::host::gtk
