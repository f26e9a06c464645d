// Percent-encoding and UTF-8 helpers for the URL parser.

#include <cstdint>

#include "url/url_internal.hpp"

namespace tavro::url {

namespace {

// Percent-encoded bytes are written with uppercase hex digits.
constexpr char kUpperHex[] = "0123456789ABCDEF";

// The high nibble is written before the low one. For example, byte 0x2F becomes "%2F".
void append_percent_byte(std::string& out, unsigned char byte) {
  out += '%';
  out += kUpperHex[byte >> 4];
  out += kUpperHex[byte & 0xF];
}

// -1 marks a non-hex character, so callers can test for a valid digit with >= 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The sets nest through the fallthroughs: component includes userinfo, which includes path, and
// special_query includes query. For example, '/' is encoded in userinfo but not in path. Anything
// above 0x7E, such as DEL or a non-ASCII code point, is encoded in every set.
bool in_encode_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // the C0 control percent-encode set is in every set
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::special_query:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::component:
      if (c == '$' || c == '%' || c == '&' || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
          c == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
             c == '`' || c == '{' || c == '}';
  }
  // This is reached only for a value outside the enum, which is then treated as encoded.
  return true;
}

void append_percent_encoded_byte(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_encode_set(byte, set))
    append_percent_byte(out, byte);
  else
    out += static_cast<char>(byte);
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  // Only ASCII is checked against the set. A non-ASCII code point is always encoded as its UTF-8
  // bytes; for example, U+00E9 becomes "%C3%A9".
  if (c < 0x80) {
    append_percent_encoded_byte(out, static_cast<unsigned char>(c), set);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (const char b : bytes) append_percent_byte(out, static_cast<unsigned char>(b));
}

// The byte count depends on the range: 1 to 4 bytes. For example, U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`, or returns
// 0xFFFD and advances by one byte for a malformed sequence.
char32_t decode_one(std::string_view in, std::size_t& i, bool& ok) {
  // Callers keep i below in.size().
  const auto b0 = static_cast<unsigned char>(in[i]);
  ok = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  char32_t min;
  // The allowed lead bytes leave out C0 and C1, which could only start overlong two-byte forms,
  // and F5 and above, which would go past U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ok = false;
    // Advancing by one byte means each following continuation byte is then read as an invalid lead
    // byte and becomes its own U+FFFD.
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the input is malformed.
  if (in.size() - i < static_cast<std::size_t>(len)) {
    ok = false;
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ok = false;
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values above U+10FFFF and surrogates are rejected. For example, E0 80 80
  // decodes to 0, which is below min 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ok = false;
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

}  // namespace

std::u32string utf8_to_code_points(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  // ok is ignored here, so each malformed byte simply becomes U+FFFD in the result.
  bool ok;
  while (i < in.size()) out += decode_one(in, i, ok);
  return out;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A '%' not followed by two hex digits is copied unchanged. For example, "%41" becomes "A",
    // while "%4G" stays as it is.
    if (in[i] == '%' && i + 2 < in.size() && hex_digit(in[i + 1]) >= 0 &&
        hex_digit(in[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(in[i + 1]) * 16 + hex_digit(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

}  // namespace tavro::url
