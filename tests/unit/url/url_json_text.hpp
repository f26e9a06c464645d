#pragma once
// JSON text helpers for the URL tests and url-tool.

#include <string>
#include <string_view>

namespace tavro::url::testing {

// The test data contains "\uD800"-style escapes of lone surrogates, which JSON parsers reject.
// A browser turns them into U+FFFD when the string reaches the URL parser (USVString), so the
// same is done here, in the text, before parsing.
inline std::string replace_lone_surrogate_escapes(std::string_view text) {
  auto hex4 = [&](std::size_t at) -> int {
    if (at + 4 > text.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return -1;
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] != 'u') {
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    const int unit = hex4(i + 2);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const bool paired = i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                          hex4(i + 8) >= 0xDC00 && hex4(i + 8) <= 0xDFFF;
      if (paired) {
        out += text.substr(i, 12);
        i += 11;
        continue;
      }
      out += "\\uFFFD";
      i += 5;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out += text.substr(i, 2);
      ++i;
    }
  }
  return out;
}

}  // namespace tavro::url::testing
