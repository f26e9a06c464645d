#pragma once
// The Windows backend's threads for the host core's work queue: the system thread pool, with a
// COM apartment for each piece of work (WIC makes its objects there), and back through the UI
// thread's message queue (run_on_ui_thread), the way the engine's own completions arrive.

#include <memory>

#include "host/common/workers.hpp"

namespace tavro::host::win32 {

std::unique_ptr<OffThread> pool_threads();

}  // namespace tavro::host::win32
