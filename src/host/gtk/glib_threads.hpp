#pragma once
// The GTK backend's threads for the host core's work queue: GLib's shared pool of task threads,
// and back through the UI thread's main context, the way GIO's asynchronous calls answer.

#include <memory>

#include "host/common/workers.hpp"

namespace tavro::host::gtk {

std::unique_ptr<OffThread> glib_threads();

}  // namespace tavro::host::gtk
