#pragma once
// Work that runs off the UI thread and comes back to it: the backend supplies the threads (the
// way the engines' own asynchronous calls answer), the host core decides what goes there and
// how much at once. Everything here but the work itself is the UI thread's.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tavro::host {

// The backend's threads: `work` runs on a worker, then `back` on the UI thread. Each runs once,
// `back` never inside the call that handed it over. `back` is dropped unrun only once the loop
// has ended, so what it holds must be safe to release on any thread.
class OffThread {
 public:
  virtual ~OffThread() = default;
  virtual void run(std::function<void()> work, std::function<void()> back) = 0;
};

// How many decodes may run at once. Each may hold up to 256 MiB of pixels before the budget
// can refuse it, so a page that asks for many in a row waits for its turn.
inline constexpr std::size_t kWorkersAtOnce = 2;

// The work handed to the backend's threads, at most `at_once` pieces at a time, the rest in
// the order they came.
class WorkerQueue {
 public:
  struct Task {
    std::function<void()> work;  // on a worker
    std::function<void()> back;  // then on the UI thread
  };
  // Asked on the UI thread when a worker is free: the task, or nothing when it is no longer
  // wanted (its document went while it waited).
  using Start = std::function<std::optional<Task>()>;

  explicit WorkerQueue(std::unique_ptr<OffThread> threads, std::size_t at_once = kWorkersAtOnce);
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // `owner` is the life of the document the work is for (DocumentLife::watch): once it is over,
  // the work is dropped unstarted, with what it holds, at the next post or drop_gone.
  void post(Start start, std::weak_ptr<const void> owner);
  void drop_gone();

  std::size_t running() const { return running_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  void start_next();

  std::unique_ptr<OffThread> threads_;
  std::size_t at_once_;
  std::size_t running_ = 0;
  struct Waiting {
    Start start;
    std::weak_ptr<const void> owner;
  };
  std::deque<Waiting> waiting_;
};

// One document's life as work that outlasts a call sees it: the document's state holds it and
// ends it when the document goes (a navigation, the window closed), so work that comes back
// afterwards finds it over and leaves the next document alone.
class DocumentLife {
 public:
  DocumentLife() : alive_(std::make_shared<char>()) {}
  // A new document begins in the same state.
  void renew() { alive_ = std::make_shared<char>(); }
  // Expired once this document is over.
  std::weak_ptr<const void> watch() const { return alive_; }

 private:
  std::shared_ptr<const void> alive_;
};

}  // namespace tavro::host
