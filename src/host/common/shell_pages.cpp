/*
 * Serves the shell's embedded files for its own origin. shell_path_of turns a request address into
 * a path, or refuses it. find_shell_file looks that path up in the front-end's files before the
 * window rules' pages, and shell_file_response wraps the result as 200 or 404.
 */
#include "host/common/shell_pages.hpp"

#include <algorithm>
#include <cctype>

namespace tavro::host {
namespace {

const EmbeddedFile* find_in(const std::vector<EmbeddedFile>& files, std::string_view key) {
  const auto it = std::ranges::find(files, key, &EmbeddedFile::key);
  return it != files.end() ? &*it : nullptr;
}

bool same_ascii_text(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

const EmbeddedFile* find_shell_file(const StaticContext& context, std::string_view path) {
  // Keys match exactly and case-sensitively, and the first match wins.
  const std::string_view key = path.empty() ? std::string_view("/index.html") : path;
  if (const EmbeddedFile* file = find_in(context.frontend, key)) return file;
  return find_in(context.window_rules.pages, key);
}

SchemeResponse shell_file_response(const StaticContext& context, std::string_view path) {
  SchemeResponse response;
  const EmbeddedFile* file = find_shell_file(context, path);
  if (file == nullptr) {
    response.status = 404;
    return response;
  }
  response.status = 200;
  response.headers.emplace_back("content-type", std::string(file->content_type));
  response.body.assign(file->bytes.begin(), file->bytes.end());
  return response;
}

std::optional<std::string_view> shell_path_of(std::string_view uri, std::string_view origin) {
  if (uri.size() < origin.size() || !same_ascii_text(uri.substr(0, origin.size()), origin)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(origin.size());
  // "https://tavro.localhost.evil.example/" or ":8443/" is another origin.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  // The result views into `uri`, so that text must outlive it.
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace tavro::host
