#include "host/common/workers.hpp"

#include <utility>

namespace tavro::host {

WorkerQueue::WorkerQueue(std::unique_ptr<OffThread> threads, std::size_t at_once)
    : threads_(std::move(threads)), at_once_(at_once) {}

void WorkerQueue::post(Start start) {
  waiting_.push_back(std::move(start));
  start_next();
}

void WorkerQueue::start_next() {
  while (running_ < at_once_ && !waiting_.empty()) {
    Start start = std::move(waiting_.front());
    waiting_.pop_front();
    std::optional<Task> task = start();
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
