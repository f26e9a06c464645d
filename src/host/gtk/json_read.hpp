#pragma once
// JSON text of a page call's arguments to nlohmann::json. Large texts are read with simdjson
// (several times faster than nlohmann on a 16 MiB argument); the verdict and every value are
// nlohmann's own: wherever simdjson refuses a text or could read it differently, nlohmann reads it.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavro::host::gtk {

// Texts from this size on go through simdjson; smaller ones straight to nlohmann.
inline constexpr std::size_t kSimdJsonFrom = 64 * 1024;

// The value of `text`, or nullopt when it is not valid JSON (as nlohmann::json::parse judges).
std::optional<nlohmann::json> read_json(std::string_view text);

// The simdjson reading whatever the size (with the same fall-back to nlohmann); for tests.
std::optional<nlohmann::json> read_json_simd(std::string_view text);

}  // namespace tavro::host::gtk
