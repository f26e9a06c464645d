#pragma once
// Which rendering path the toolkit and the engine take, chosen from what the machine has before
// either starts. Without a usable GPU the GL path runs on the software rasteriser and costs
// about 150 MB more than the lean pair (cairo for GTK, no dma-buf renderer in the engine).
// The decision is pure (render_path.cpp); the probing that feeds it is in render_probe.cpp.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::host::gtk::render {

// The variables of the lean path, with their values.
inline constexpr std::pair<const char*, const char*> kLeanVariables[] = {
    {"GSK_RENDERER", "cairo"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
};

struct Facts {
  // The environment variables that take part (kLeanVariables' names, LIBGL_ALWAYS_SOFTWARE),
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
};

Choice choose(const Facts& facts);

// One line for a tester: "lean (no DRM render node)", "gpu (render node, renderer X)", …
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
