#include "host/gtk/bridge_wire.hpp"

#include <cstdint>
#include <vector>

#include <glib.h>

namespace tavro::host::gtk {

std::optional<std::string> command_name(const char* path) {
  if (path == nullptr || path[0] != '/') return std::nullopt;
  // NULL when the decoding would hold a NUL.
  char* decoded = g_uri_unescape_string(path + 1, nullptr);
  if (decoded == nullptr) return std::nullopt;
  std::string name(decoded);
  g_free(decoded);
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    return std::nullopt;
  }
  return name;
}

// The arguments travel in the URL, never in the request body: the engine's body reader crashes
// the UI process on a body made from a Blob, which any page could send.
std::expected<PagePayload, std::string> page_arguments(std::string_view uri,
                                                       const std::string& name) {
  const std::string bad = "the arguments of command " + name + " could not be read";
  const auto q = uri.find('?');
  if (q == std::string_view::npos) return PagePayload(nlohmann::json::object());
  std::string_view query = uri.substr(q + 1);
  query = query.substr(0, query.find('#'));
  if (query.size() < 2 || query[1] != '=' || (query[0] != 'j' && query[0] != 'b')) {
    return std::unexpected(bad);
  }
  const std::string encoded(query.substr(2));
  char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (decoded == nullptr) return std::unexpected(bad);
  std::string text(decoded);
  g_free(decoded);
  if (query[0] == 'b') {
    gsize n = 0;
    guchar* raw = g_base64_decode(text.c_str(), &n);
    std::vector<std::uint8_t> bytes(raw, raw + n);
    g_free(raw);
    return PagePayload(std::move(bytes));
  }
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    return std::unexpected("the arguments of command " + name + " are not valid JSON");
  }
  return PagePayload(std::move(json));
}

PageOrigin page_origin(std::string_view origin,
                       const std::function<bool(std::string_view scheme)>& is_local_scheme) {
  const auto sep = origin.find("://");
  if (sep != std::string_view::npos && is_local_scheme(origin.substr(0, sep))) {
    return PageOrigin{PageOrigin::Kind::local, {}};
  }
  return PageOrigin{PageOrigin::Kind::remote, std::string(origin) + "/"};
}

}  // namespace tavro::host::gtk
