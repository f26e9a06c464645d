#pragma once
// Helpers shared by the URL parser's source files (not part of the public interface).

#include <string>
#include <string_view>
#include "url/utf8.hpp"

namespace tavro::url {

// The URL Standard's percent-encode sets.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component };

bool in_encode_set(char32_t c, EncodeSet set);

// UTF-8 percent-encode one code point with `set` and append the result.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);
// The same for one byte of an already UTF-8 encoded string (bytes >= 0x80 are always encoded).
void append_percent_encoded_byte(std::string& out, unsigned char byte, EncodeSet set);

void append_utf8(std::string& out, char32_t c);
// Decodes UTF-8; a malformed sequence becomes U+FFFD.
std::u32string utf8_to_code_points(std::string_view in);

// Percent-decodes a string into bytes.
std::string percent_decode(std::string_view in);

}  // namespace tavro::url
