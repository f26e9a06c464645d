/*
 * Turns a drop target's reports into page events. moved() records the pointer; files_known()
 * announces the drag with drag_enter; afterwards drag_over goes out at most once per interval, and
 * a newer position is held for the backend to flush() when due_in() says. left() and dropped()
 * reset all state, so the next drag starts unannounced.
 */
#include "host/common/file_drops.hpp"

#include <utility>

namespace tavro::host {
namespace {

using nlohmann::json;

json position(DragPoint at) {
  return {{"x", at.x}, {"y", at.y}};
}

HostEvent with_files(std::string_view event, const std::vector<std::string>& paths, DragPoint at) {
  return {event, {{"paths", paths}, {"position", position(at)}}};
}

}  // namespace

void FileDragFeed::reset() {
  *this = FileDragFeed{};
}

std::vector<HostEvent> FileDragFeed::moved(DragPoint at, std::int64_t now_ms) {
  at_ = at;
  // Nothing is held before the announcement: the position is only stored, and files_known() sends
  // it with drag_enter.
  kept_ = announced_ && sent_ != at;
  return flush(now_ms);
}

std::vector<HostEvent> FileDragFeed::files_known(std::vector<std::string> paths,
                                                 std::int64_t now_ms) {
  // A second report of files for an announced drag is ignored, so drag_enter goes out once per
  // drag.
  if (announced_ || paths.empty()) return {};
  announced_ = true;
  sent_ = at_;
  sent_ms_ = now_ms;
  kept_ = false;
  return {with_files(kDragEnterEvent, paths, at_)};
}

std::optional<std::int64_t> FileDragFeed::due_in(std::int64_t now_ms) const {
  if (!kept_) return std::nullopt;
  const std::int64_t wait = sent_ms_ + kOverIntervalMs - now_ms;
  return wait > 0 ? wait : 0;
}

std::vector<HostEvent> FileDragFeed::flush(std::int64_t now_ms) {
  // Sent at 100 ms and moved at 120: nothing yet, due_in(120) gives 30, and a flush at 150 or
  // later sends the newest position.
  if (!kept_ || now_ms - sent_ms_ < kOverIntervalMs) return {};
  kept_ = false;
  sent_ = at_;
  sent_ms_ = now_ms;
  return {{kDragOverEvent, {{"position", position(at_)}}}};
}

std::vector<HostEvent> FileDragFeed::left() {
  const bool was = announced_;
  reset();
  if (!was) return {};
  return {{kDragLeaveEvent, nullptr}};
}

std::vector<HostEvent> FileDragFeed::dropped(const std::vector<std::string>& paths, DragPoint at) {
  const bool was = announced_;
  reset();
  if (paths.empty()) return {};
  std::vector<HostEvent> out;
  // Data that arrived only with the drop still gets its drag_enter first, so the page always sees
  // enter before drop.
  if (!was) out.push_back(with_files(kDragEnterEvent, paths, at));
  out.push_back(with_files(kDragDropEvent, paths, at));
  return out;
}

}  // namespace tavro::host
