#include "asset_scheme/asset_scheme.hpp"

#include "asset_scheme/final_path.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace tavro {
namespace {

constexpr std::array<std::string_view, 4> kAllowedPrefixes = {
    "cards/painted/",
    "avatars/",
    "brand/",
    "icons/",
};

constexpr std::array<std::string_view, 3> kAllowedFiles = {
    "bg-ingame.png",
    "bg-ingame-portrait.png",
    "favicon.ico",
};

struct ContentTypeRule {
  std::string_view ending;
  std::string_view type;
};

constexpr std::array<ContentTypeRule, 6> kContentTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
}};

constexpr std::string_view kOtherContent = "application/octet-stream";

// The raster types: as a document (a frame, a navigation) the engine only shows the picture.
constexpr std::array<std::string_view, 4> kPictureTypes = {
    "image/png",
    "image/jpeg",
    "image/x-icon",
    "image/webp",
};

constexpr std::uint16_t kOk = 200;
constexpr std::uint16_t kNoContent = 204;
constexpr std::uint16_t kBadRequest = 400;
constexpr std::uint16_t kNotFound = 404;

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Length of a leading "scheme:" (colon included), or 0 when the text does not start with one.
std::size_t scheme_length(std::string_view url) {
  if (url.empty() || !is_alpha(url[0])) return 0;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i + 1;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool admitted(std::string_view path) {
  return std::ranges::any_of(kAllowedPrefixes,
                             [&](std::string_view p) { return path.starts_with(p); }) ||
         std::ranges::any_of(kAllowedFiles, [&](std::string_view f) { return path == f; });
}

// Strictly below `root`, compared component by component: "bundled-public-x" is not below
// "bundled-public", and the root itself is not a file to serve.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& target) {
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (t == target.end() || *r != *t) return false;
  }
  return t != target.end();
}

// The size of a regular file; nullopt for anything else: a folder cannot be read, and a FIFO or
// device would block or never end.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                         std::uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // Room for the whole file up front; only a hint, the loop still reads to the end whatever the
  // size is by then.
  bytes.reserve(size);
  std::array<char, 64 * 1024> chunk;
  while (in) {
    in.read(chunk.data(), chunk.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(chunk.data()),
                 reinterpret_cast<const std::uint8_t*>(chunk.data()) + got);
  }
  if (in.bad() || !in.eof()) return std::nullopt;
  return bytes;
}

AssetResponse empty(std::uint16_t status) {
  return asset_response(status, {}, std::nullopt);
}

}  // namespace

std::string_view asset_url_path(std::string_view url) {
  std::string_view rest = url.substr(scheme_length(url));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
  }
  return rest.substr(0, rest.find_first_of("?#"));
}

AssetResponse asset_response(std::uint16_t status, std::vector<std::uint8_t> body,
                             std::optional<std::string_view> content_type) {
  AssetResponse response;
  response.status = status;
  response.headers = {
      {"access-control-allow-origin", "*"},
      {"access-control-allow-methods", "GET, OPTIONS"},
      {"cache-control", "public, max-age=31536000, immutable"},
  };
  if (content_type) {
    response.headers.emplace_back("content-type", std::string(*content_type));
    if (asset_may_run_scripts(*content_type)) {
      response.headers.emplace_back("content-security-policy", std::string(kAssetDocumentPolicy));
      response.headers.emplace_back("x-content-type-options", "nosniff");
    }
  }
  response.body = std::move(body);
  return response;
}

bool asset_may_run_scripts(std::string_view content_type) {
  return std::ranges::find(kPictureTypes, content_type) == kPictureTypes.end();
}

std::string_view asset_content_type(std::string_view normalized_path) {
  std::string lower(normalized_path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const ContentTypeRule& rule : kContentTypes) {
    if (lower.ends_with(rule.ending)) return rule.type;
  }
  return kOtherContent;
}

AssetResponse handle_asset_request(std::string_view method, std::string_view url,
                                   const std::optional<std::filesystem::path>& resource_dir) {
  // Preflight requests are answered before anything else; every other method is served like GET.
  if (method == "OPTIONS") return empty(kNoContent);

  // Normalise: no leading slashes (however many), backslashes as slashes.
  std::string_view raw = asset_url_path(url);
  raw.remove_prefix(std::min(raw.find_first_not_of('/'), raw.size()));
  std::string path(raw);
  std::ranges::replace(path, '\\', '/');

  if (path.empty()) return empty(kBadRequest);
  if (path.find('\0') != std::string::npos) return empty(kBadRequest);
  if (!admitted(path)) return empty(kBadRequest);

  // A ".." is refused outright even when it would stay inside the folder.
  std::vector<std::string_view> components;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = std::string_view(path).substr(start, end - start);
    if (part == "..") return empty(kBadRequest);
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }

  if (!resource_dir) return empty(kNotFound);
  const std::filesystem::path root = *resource_dir / kAssetFolderName;
  std::filesystem::path target = root;
  // The URL's path is UTF-8: said so explicitly (char8_t), or Windows would read it in the ANSI
  // code page, which cannot spell most names.
  for (std::string_view part : components) {
    target /= std::u8string_view(reinterpret_cast<const char8_t*>(part.data()), part.size());
  }

  // Containment is decided on final paths, after every symbolic link (and NTFS junction) is
  // followed, so a link below the folder that leads elsewhere is not served.
  const auto final_root = final_path(root);
  if (!final_root) return empty(kNotFound);
  const auto final_target = final_path(target);
  if (!final_target) return empty(kNotFound);
  if (!lies_inside(*final_root, *final_target)) return empty(kNotFound);

  const auto size = regular_file_size(*final_target);
  if (!size) return empty(kNotFound);
  if (*size > kWholeBodyAtMost) {
    // Left in the file; whether it can be read is found out now, so that the status is right.
    if (!std::ifstream(*final_target, std::ios::binary)) return empty(kNotFound);
    AssetResponse response = asset_response(kOk, {}, asset_content_type(path));
    response.file = host::FileBody{*final_target, *size};
    return response;
  }
  auto bytes = read_whole_file(*final_target, *size);
  if (!bytes) return empty(kNotFound);
  return asset_response(kOk, std::move(*bytes), asset_content_type(path));
}

}  // namespace tavro
