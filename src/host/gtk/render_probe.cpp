// What the machine has, read for the rendering path's choice (render_path.hpp): the environment,
// the DRM render nodes, and with a render node the GL renderer's name from a surfaceless EGL
// context (the driver GTK would load anyway).

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/gtk/render_path.hpp"

namespace tavro::host::gtk::render {
namespace {

// apply_for_this_machine writes g_choice and g_chosen; current reads them and returns null until
// g_chosen is true.
Choice g_choice;
bool g_chosen = false;

bool has_render_node() {
  std::error_code ec;
  // The error_code overload turns a missing or unreadable /dev/dri into an empty loop, so the
  // result is false and no exception is thrown.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

std::optional<std::string> probe_gl_renderer() {
  constexpr EGLint kGlRenderer = 0x1F01;  // GL_RENDERER
  using GetString = const unsigned char* (*)(unsigned);
  // The extension function is looked up at run time. If it is absent the probe gives nullopt, and
  // choose then treats the renderer as unknown.
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return std::nullopt;
  EGLDisplay display =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  std::optional<std::string> name;
  if (eglInitialize(display, nullptr, nullptr) == EGL_TRUE) {
    if (eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE) {
      const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
      // The context is created with no config and later made current with no surfaces, which the
      // surfaceless Mesa platform allows.
      EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
      if (context != EGL_NO_CONTEXT) {
        // glGetString is reached through EGL rather than called directly. Its string is copied
        // into name while the context is still current.
        auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
        if (get_string != nullptr &&
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
          if (const unsigned char* text = get_string(kGlRenderer)) {
            name = reinterpret_cast<const char*>(text);
          }
          // Teardown mirrors setup in reverse: release, destroy, terminate, each reached only when
          // its own setup step succeeded.
          eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, context);
      }
    }
    eglTerminate(display);
  }
  return name;
}

// The lean path's malloc thresholds (kMallocTunables) for this process, which has already
// started: GLIBC_TUNABLES is only read when a program starts.
void keep_frame_buffers_in_heap(const Choice& choice) {
  // mallopt runs only when choose put GLIBC_TUNABLES into set, which means the lean path with the
  // variable unset by the user. A user's own tunables are left alone.
  const bool ours = std::ranges::any_of(
      choice.set, [](const auto& variable) { return variable.first == "GLIBC_TUNABLES"; });
  if (!ours) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
}

}  // namespace

const Choice* current() {
  return g_chosen ? &g_choice : nullptr;
}

void apply_for_this_machine() {
  Facts facts;
  auto read = [&](const char* name) {
    if (const char* value = std::getenv(name)) facts.environment.emplace(name, value);
  };
  // Only the variables choose looks at are read. The GL probe runs only with a render node, since
  // without one the path is lean whatever the renderer.
  for (const auto& [name, value] : kLeanVariables) read(name);
  read("LIBGL_ALWAYS_SOFTWARE");
  read(kWebglVariable);
  facts.render_node = has_render_node();
  if (facts.render_node) facts.gl_renderer = probe_gl_renderer();

  g_choice = choose(facts);
  g_chosen = true;
  // The overwrite flag 0 leaves alone any variable that appeared after it was read.
  for (const auto& [name, value] : g_choice.set) setenv(name.c_str(), value.c_str(), 0);
  keep_frame_buffers_in_heap(g_choice);
  // Only the exact value "1" turns the line on; "true" or "yes" do not.
  if (const char* debug = std::getenv("TAVRO_DEBUG");
      debug != nullptr && std::strcmp(debug, "1") == 0) {
    std::fprintf(stderr, "tavro: rendering path: %s\n", describe(g_choice).c_str());
  }
}

}  // namespace tavro::host::gtk::render
