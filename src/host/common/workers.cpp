/*
 * Runs posted work at most at_once_ pieces at a time, the rest in order. post first drops entries
 * whose owner expired, appends, then start_next starts from the front while slots are free. Each
 * finished task's back runs on the UI thread, frees its slot and starts more.
 */
#include "host/common/workers.hpp"

#include <utility>

namespace tavro::host {

WorkerQueue::WorkerQueue(std::unique_ptr<OffThread> threads, std::size_t at_once)
    : threads_(std::move(threads)), at_once_(at_once) {}

void WorkerQueue::post(Start start, std::weak_ptr<const void> owner) {
  drop_gone();
  waiting_.push_back(Waiting{std::move(start), std::move(owner)});
  start_next();
}

void WorkerQueue::drop_gone() {
  std::erase_if(waiting_, [](const Waiting& w) { return w.owner.expired(); });
}

void WorkerQueue::start_next() {
  while (running_ < at_once_ && !waiting_.empty()) {
    Start start = std::move(waiting_.front().start);
    waiting_.pop_front();
    std::optional<Task> task = start();
    // A Start that returns nothing takes no slot, and the loop moves on.
    if (!task) continue;
    ++running_;
    threads_->run(std::move(task->work), [this, back = std::move(task->back)] {
      --running_;
      back();
      start_next();
    });
  }
}

}  // namespace tavro::host
