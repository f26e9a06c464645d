#pragma once
// Which rendering path the toolkit and the engine take, chosen from what the machine has before
// either starts. Without a usable GPU the GL path runs on the software rasteriser and costs
// about 150 MB more than the lean pair (cairo for GTK, no dma-buf renderer in the engine), and
// more CPU time per frame (bench/frame_rate).
// The decision is pure (render_path.cpp); the probing that feeds it is in render_probe.cpp.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::host::gtk::render {

// On the lean path every frame passes through buffers of several MB in main memory (the web
// process's painting, the copy the UI process draws from). glibc's malloc maps each such block
// afresh and unmaps it when freed, so every frame paid for zero-filled page faults: about a fifth
// of its CPU time. These thresholds keep such blocks in the heap for the next frame.
inline constexpr char kMallocTunables[] =
    "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864";
inline constexpr std::size_t kMmapThreshold = 32 * 1024 * 1024;
inline constexpr std::size_t kTrimThreshold = 64 * 1024 * 1024;

// The variables of the lean path, with their values. GLIBC_TUNABLES reaches the engine's
// processes (those started through bwrap see only its first tunable: glibc's loader shortens the
// variable once it has read it); the shell's own process gets both thresholds through mallopt.
inline constexpr std::pair<const char*, const char*> kLeanVariables[] = {
    {"GSK_RENDERER", "cairo"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"GLIBC_TUNABLES", kMallocTunables},
};

// WebGL on the lean path runs on the software rasteriser: a framework that takes WebGL where
// it is offered (PixiJS on its defaults) then draws at a fraction of its canvas frame rate, and
// the engine hides the renderer's name, so the game cannot tell (bench/frame_rate). The lean path
// offers no WebGL, as Chromium offers none without a GPU. This variable decides it on either path:
// set and not a false value ("0", "false", "no", "n", empty) offers WebGL, a false value does not.
inline constexpr char kWebglVariable[] = "TAVRO_WEBGL";

struct Facts {
  // The environment variables that take part (kLeanVariables' names, LIBGL_ALWAYS_SOFTWARE,
  // kWebglVariable),
  // those that are set, with their values.
  std::map<std::string, std::string> environment;
  bool render_node = false;                // a DRM render node (/dev/dri/renderD*) exists
  std::optional<std::string> gl_renderer;  // GL_RENDERER, when it was probed
};

enum class Path { gpu, lean };

struct Choice {
  Path path = Path::gpu;
  std::string reason;
  // What to set: the lean path's variables the user did not set; empty on the GPU path.
  std::vector<std::pair<std::string, std::string>> set;
  // The lean path's variables the user set, kept as they are.
  std::vector<std::string> kept;
  // Whether pages are offered WebGL, and whether kWebglVariable said so.
  bool webgl = true;
  bool webgl_from_environment = false;
};

Choice choose(const Facts& facts);

// One line for a tester: "lean (no DRM render node); webgl off", "gpu (GL renderer X); webgl on",
// "lean (…); webgl on (TAVRO_WEBGL)", …
std::string describe(const Choice& choice);

// A GL renderer name that is a software rasteriser (llvmpipe, softpipe, swrast, …).
bool is_software_renderer(std::string_view name);

// The choice made for this process by apply_for_this_machine(); null before it ran.
const Choice* current();

// Probes the machine, sets the chosen variables (never one that is set already) and remembers
// the choice. Call before GTK and the engine start. With TAVRO_DEBUG=1 it prints one line on
// stderr saying which path was taken.
void apply_for_this_machine();

}  // namespace tavro::host::gtk::render
