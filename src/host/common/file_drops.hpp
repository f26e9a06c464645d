#pragma once
// Files dragged from the desktop over the web view, as events to its page:
//   drag_enter {"paths": [...], "position": {"x","y"}}  files came over the web view
//   drag_over  {"position": {"x","y"}}                  the pointer moved (coalesced, see below)
//   drag_leave null                                     they left without a drop
//   drag_drop  {"paths": [...], "position": {"x","y"}}  they were dropped
// Paths are the files' local paths in the order the drag gave them; positions are logical pixels
// from the web view's top left. Nothing here knows the toolkit: the backend reports what its drop
// target saw and emits what comes back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro::host {

inline constexpr std::string_view kDragEnterEvent = "drag_enter";
inline constexpr std::string_view kDragOverEvent = "drag_over";
inline constexpr std::string_view kDragLeaveEvent = "drag_leave";
inline constexpr std::string_view kDragDropEvent = "drag_drop";

struct DragPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const DragPoint&, const DragPoint&) = default;
};

// One event for the page.
struct HostEvent {
  std::string_view event;
  nlohmann::json payload;
  friend bool operator==(const HostEvent&, const HostEvent&) = default;
};

// One drag at a time, from the toolkit's reports to the page's events. The files are known only
// once the drag's data has been read, which comes after the pointer entered: until then the
// drag is not announced, and a drag that turns out to hold no local file is never announced.
class FileDragFeed {
 public:
  // The least time between two drag_over events: the toolkit reports every pointer motion,
  // hundreds a second, and a page redraws a drop hint at most once a frame anyway.
  static constexpr std::int64_t kOverIntervalMs = 50;

  // The pointer is at `at` (the drag entered or moved) at `now_ms` of a monotonic clock: a
  // drag_over once the drag is announced, the last one is at least the interval old and the
  // position changed; otherwise the position is kept for flush().
  std::vector<HostEvent> moved(DragPoint at, std::int64_t now_ms);
  // The drag's local files (empty: it holds none, and stays unannounced): drag_enter.
  std::vector<HostEvent> files_known(std::vector<std::string> paths, std::int64_t now_ms);
  // How long until a kept position is due; nullopt when none is kept.
  std::optional<std::int64_t> due_in(std::int64_t now_ms) const;
  // The kept position once it is due.
  std::vector<HostEvent> flush(std::int64_t now_ms);
  // The drag left the web view, or was cancelled: drag_leave when it was announced.
  std::vector<HostEvent> left();
  // Dropped at `at` with these local files: drag_drop, after a drag_enter when the drag had not
  // been announced yet (its data came only with the drop). Nothing for a drop without files.
  std::vector<HostEvent> dropped(const std::vector<std::string>& paths, DragPoint at);

  bool announced() const { return announced_; }

 private:
  void reset();

  bool announced_ = false;
  DragPoint at_;                   // the latest position
  std::optional<DragPoint> sent_;  // the position the page last heard of
  std::int64_t sent_ms_ = 0;       // when it heard of it
  bool kept_ = false;              // at_ is newer than sent_ and waits for the interval
};

}  // namespace tavro::host
