#pragma once
// The `tavroasset` scheme: serves allow-listed art files from `bundled-public` in the resource
// directory, with an open cross-origin policy and year-long immutable caching. Stateless: a
// function from (method, URL, resource directory) to a response, usable without any web view.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace tavro {

using AssetResponse = host::SchemeResponse;

inline constexpr std::string_view kAssetSchemeName = "tavroasset";
inline constexpr std::string_view kAssetFolderName = "bundled-public";

// Files up to this size are answered from memory, read whole (fast, and what art mostly is);
// a larger one is answered as a FileBody, read by the engine as it goes.
inline constexpr std::uint64_t kWholeBodyAtMost = std::uint64_t{4} << 20;

// Answers one request. Never fails: every problem becomes 400 or 404 with an empty body.
// `url` may be absolute ("https://tavroasset.localhost/icons/x.png", "tavroasset://localhost/x") or
// just a path; only its path is used. `resource_dir` is the host's, absent when unavailable.
AssetResponse handle_asset_request(std::string_view method, std::string_view url,
                                   const std::optional<std::filesystem::path>& resource_dir);

// An art file that can be a document with scripts (SVG, and whatever else the folder may hold)
// runs, when framed or opened, in a sandbox of its own: no scripts, an origin of its own, never
// the shell's. In <img> and CSS, where art is used, the policy changes nothing.
inline constexpr std::string_view kAssetDocumentPolicy = "sandbox; script-src 'none'";

// Whether a document of this content type could run scripts: every type but the raster images.
bool asset_may_run_scripts(std::string_view content_type);

// A response with the three fixed headers in order and, when given, "content-type"; for a type
// that may run scripts, then "content-security-policy" (kAssetDocumentPolicy) and
// "x-content-type-options: nosniff".
AssetResponse asset_response(std::uint16_t status, std::vector<std::uint8_t> body,
                             std::optional<std::string_view> content_type);

// The content type for a normalised request path, by its (ASCII case-insensitive) ending.
std::string_view asset_content_type(std::string_view normalized_path);

// The path part of a request URL: after the scheme and authority, up to the first '?' or '#'.
// No percent-decoding.
std::string_view asset_url_path(std::string_view url);

}  // namespace tavro
