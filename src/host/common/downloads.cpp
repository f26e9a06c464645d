/*
 * Decides whether the engine shows a response or drops it: a type it cannot display, or a
 * Content-Disposition whose type is attachment, drops it.
 */
#include "host/common/downloads.hpp"

#include <algorithm>
#include <cctype>

namespace tavro::host {

bool is_attachment(std::string_view disposition) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string_view type = disposition.substr(0, disposition.find(';'));
  while (!type.empty() && blank(type.front())) type.remove_prefix(1);
  while (!type.empty() && blank(type.back())) type.remove_suffix(1);
  constexpr std::string_view kAttachment = "attachment";
  // Only the header's side is lowered, against a lowercase constant: " ATTACHMENT ; filename=a"
  // trims to "ATTACHMENT" and matches, while "inline" shows.
  return std::ranges::equal(type, kAttachment, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

ResponseAction response_action(bool displayable, std::string_view disposition) {
  if (!displayable || is_attachment(disposition)) return ResponseAction::drop;
  return ResponseAction::show;
}

}  // namespace tavro::host
