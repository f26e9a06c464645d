#pragma once
// The body of a custom-scheme reply as the engine reads it.
//
// The engine reads a reply's body on the UI thread, 8 KiB per read, each read completing on the
// main loop at the priority the engine asks for (G_PRIORITY_HIGH_IDLE), above GTK's layout and
// redraws. While several large bodies are read at once a read is always ready, and the window
// draws no frame until they have all been read. This stream completes reads at the engine's
// priority until kReadsPerTurn of them (of all bodies together) have completed without the main
// loop getting round to the redraws' priority; the next reads then complete just below the
// redraws (at most kYieldAtMostMs later), so that a frame is drawn between them. A body read
// alone is not held back: the engine leaves the loop its turns between its reads.

#include <gio/gio.h>

namespace tavro::host::gtk {

// 512 KiB between frames: a few milliseconds of the engine's work on a quiet machine.
inline constexpr int kReadsPerTurn = 64;
// Long enough for a frame that is ready to start painting.
inline constexpr int kYieldAtMostMs = 8;
// Just below GDK's redraws (G_PRIORITY_HIGH_IDLE + 20).
inline constexpr int kYieldPriority = G_PRIORITY_HIGH_IDLE + 30;

// A stream over the bytes (it takes a reference); created and read on the main loop's thread.
GInputStream* body_stream_new(GBytes* bytes);

}  // namespace tavro::host::gtk
