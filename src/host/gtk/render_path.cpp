#include "host/gtk/render_path.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tavro::host::gtk::render {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Mesa's reading of LIBGL_ALWAYS_SOFTWARE: set and not a false value.
bool software_forced(const Facts& facts) {
  const auto it = facts.environment.find("LIBGL_ALWAYS_SOFTWARE");
  if (it == facts.environment.end()) return false;
  const std::string value = lower(it->second);
  return !(value.empty() || value == "0" || value == "false" || value == "no" || value == "n");
}

}  // namespace

bool is_software_renderer(std::string_view name) {
  constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "basic render driver"};
  const std::string text = lower(name);
  return std::ranges::any_of(
      kSoftware, [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

Choice choose(const Facts& facts) {
  Choice choice;
  if (!facts.render_node) {
    choice.path = Path::lean;
    choice.reason = "no DRM render node";
  } else if (software_forced(facts)) {
    choice.path = Path::lean;
    choice.reason = "software GL forced by LIBGL_ALWAYS_SOFTWARE";
  } else if (facts.gl_renderer && is_software_renderer(*facts.gl_renderer)) {
    choice.path = Path::lean;
    choice.reason = "software GL renderer " + *facts.gl_renderer;
  } else {
    choice.path = Path::gpu;
    choice.reason = facts.gl_renderer ? "GL renderer " + *facts.gl_renderer : "DRM render node";
  }
  for (const auto& [name, value] : kLeanVariables) {
    if (facts.environment.contains(name)) {
      choice.kept.emplace_back(name);
    } else if (choice.path == Path::lean) {
      choice.set.emplace_back(name, value);
    }
  }
  return choice;
}

std::string describe(const Choice& choice) {
  std::string text = choice.path == Path::lean ? "lean" : "gpu";
  text += " (" + choice.reason + ")";
  for (const auto& name : choice.kept) text += ", " + name + " from the environment";
  return text;
}

}  // namespace tavro::host::gtk::render
