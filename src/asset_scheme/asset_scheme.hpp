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

// Answers one request. Never fails: every problem becomes 400 or 404 with an empty body.
// `url` may be absolute ("https://tavroasset.localhost/icons/x.png", "tavroasset://localhost/x") or
// just a path; only its path is used. `resource_dir` is the host's, absent when unavailable.
AssetResponse handle_asset_request(std::string_view method, std::string_view url,
                                   const std::optional<std::filesystem::path>& resource_dir);

// A response with the three fixed headers in order and, when given, "content-type" last.
AssetResponse asset_response(std::uint16_t status, std::vector<std::uint8_t> body,
                             std::optional<std::string_view> content_type);

// The content type for a normalised request path, by its (ASCII case-insensitive) ending.
std::string_view asset_content_type(std::string_view normalized_path);

// The path part of a request URL: after the scheme and authority, up to the first '?' or '#'.
// No percent-decoding.
std::string_view asset_url_path(std::string_view url);

}  // namespace tavro
