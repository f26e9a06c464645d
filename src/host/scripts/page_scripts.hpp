#pragma once
// The page's own scripts, as the build embeds them from host/scripts/*.js.

#include <cstddef>
#include <string_view>

namespace tavro::host::scripts {
namespace detail {
inline constexpr unsigned char kPageEvents[] = {
#include "host/scripts/page_events_js.inc"
};
inline constexpr unsigned char kPageApiWebView2[] = {
#include "host/scripts/page_api_webview2_js.inc"
};
inline std::string_view text(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}
}  // namespace detail

// An expression: (invoke) => [listen, deliver], host events on the page side.
inline std::string_view page_events() {
  return detail::text(detail::kPageEvents, sizeof detail::kPageEvents);
}

// An expression: (events) => void, which installs window.__TAVRO__ on WebView2; `events` is the
// function page_events() evaluates to.
inline std::string_view page_api_webview2() {
  return detail::text(detail::kPageApiWebView2, sizeof detail::kPageApiWebView2);
}

}  // namespace tavro::host::scripts
