/*
 * Turns a Facts snapshot into a Choice and never changes the process itself. choose tests three
 * causes for the lean path in order: no render node, LIBGL_ALWAYS_SOFTWARE, then a software GL
 * renderer name. Failing all three it takes the GPU path. It then sorts kLeanVariables into those
 * the environment already holds (kept) and those still to set, which it fills only on the lean
 * path. WebGL follows the path unless TAVRO_WEBGL is set. describe turns the result into one line
 * of text.
 */
#include "host/gtk/render_path.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::host::gtk::render {
namespace {

// Lowercases one byte at a time, casting through unsigned char because std::tolower is undefined
// for negative char values.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A switch in the environment, read as Mesa reads LIBGL_ALWAYS_SOFTWARE: on when set and not a
// false value; nothing when unset.
std::optional<bool> switch_in(const Facts& facts, const char* name) {
  const auto it = facts.environment.find(name);
  if (it == facts.environment.end()) return std::nullopt;
  const std::string value = lower(it->second);
  // The test runs on the lowercased value, so "FALSE" or "No" count as off and "yes", "2" or "on"
  // count as on. An empty value is off.
  return !(value.empty() || value == "0" || value == "false" || value == "no" || value == "n");
}

bool software_forced(const Facts& facts) {
  return switch_in(facts, "LIBGL_ALWAYS_SOFTWARE").value_or(false);
}

}  // namespace

// This is a case-insensitive substring test, so "llvmpipe (LLVM 15.0.7, 256 bits)" lowercases to a
// text containing "llvmpipe" and matches.
bool is_software_renderer(std::string_view name) {
  constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "basic render driver"};
  const std::string text = lower(name);
  return std::ranges::any_of(
      kSoftware, [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

// Only the first matching cause becomes the reason. An unprobed renderer (nullopt) does not count
// as software, so a render node alone leads to the GPU path.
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
  // User-set lean variables go into kept on either path, so describe reports them even on the GPU
  // path, where set stays empty.
  for (const auto& [name, value] : kLeanVariables) {
    if (facts.environment.contains(name)) {
      choice.kept.emplace_back(name);
    } else if (choice.path == Path::lean) {
      choice.set.emplace_back(name, value);
    }
  }
  const std::optional<bool> webgl = switch_in(facts, kWebglVariable);
  // For example, on the GPU path TAVRO_WEBGL=0 gives webgl false with webgl_from_environment true.
  // With the variable unset, the lean path gives false and the GPU path true.
  choice.webgl = webgl.value_or(choice.path == Path::gpu);
  choice.webgl_from_environment = webgl.has_value();
  return choice;
}

std::string describe(const Choice& choice) {
  std::string text = choice.path == Path::lean ? "lean" : "gpu";
  text += " (" + choice.reason + ")";
  for (const auto& name : choice.kept) text += ", " + name + " from the environment";
  text += choice.webgl ? "; webgl on" : "; webgl off";
  if (choice.webgl_from_environment) text += std::string(" (") + kWebglVariable + ")";
  return text;
}

}  // namespace tavro::host::gtk::render
