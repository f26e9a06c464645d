// The URL parser: any well-formed UTF-8 parses or fails without a crash, with or without a base,
// and a parsed URL's serialisation parses back to the same record.
//
// Input: one flag byte, then the input; with the flag's low bit set, the input is followed by
// 0xFF and a base URL (0xFF never occurs in UTF-8, so it cannot be part of either).

#include <algorithm>
#include <optional>
#include <string>

#include "check.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace {

using tavro::fuzz::check;
namespace url = tavro::url;

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check_round_trip(const url::Url& parsed) {
  const std::string href = parsed.href();
  check(is_ascii(href), "a serialised URL is ASCII");
  const auto again = url::parse(href);
  check(again.has_value(), "a serialised URL parses");
  check(*again == parsed, "parse(serialize(parse(x))) == parse(x)");
  check(again->href() == href, "serialisation is stable");
  // The API's getters hold for every record the parser makes.
  const std::string whole = parsed.protocol() + (parsed.host ? "//" : "") + parsed.origin() +
                            parsed.host_and_port() + parsed.hostname() + parsed.port_string() +
                            parsed.pathname() + parsed.search() + parsed.hash();
  check(is_ascii(whole), "the getters give ASCII");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool with_base = (data[0] & 1) != 0;
  std::string_view rest = tavro::fuzz::as_text(data + 1, size - 1);
  std::optional<std::string_view> base_text;
  if (with_base) {
    const auto cut = rest.find('\xFF');
    if (cut == std::string_view::npos) return 0;
    base_text = rest.substr(cut + 1);
    rest = rest.substr(0, cut);
  }
  // The parser's callers hand it UTF-8 only.
  if (!url::is_valid_utf8(rest) || (base_text && !url::is_valid_utf8(*base_text))) return 0;

  std::optional<url::Url> base;
  if (base_text) {
    auto parsed_base = url::parse(*base_text);
    if (!parsed_base) return 0;
    check_round_trip(*parsed_base);
    base = std::move(*parsed_base);
  }
  const auto parsed = url::parse(rest, base ? &*base : nullptr);
  if (!parsed) {
    check(!parsed.error().empty(), "a failure names its reason");
    return 0;
  }
  check_round_trip(*parsed);
  return 0;
}
