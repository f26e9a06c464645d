#pragma once
// What becomes of a page's request for a new window (window.open, a target=_blank link): the shell
// has one window and never makes a second. An http(s) address asked for with a user gesture (a
// player clicking a store link) opens in the user's default browser; anything else is dropped.
// The backend asks, and opens the browser or drops the request.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tavro::host {

// Whether `uri` (as the engine gives it) goes to the default browser.
inline bool opens_in_browser(std::string_view uri, bool user_gesture) {
  const auto colon = uri.find(':');
  if (!user_gesture || colon == std::string_view::npos || colon + 1 == uri.size()) return false;
  const auto is = [scheme = uri.substr(0, colon)](std::string_view name) {
    return std::ranges::equal(scheme, name, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  };
  return is("http") || is("https");
}

}  // namespace tavro::host
