#pragma once
// URLPattern internals: the pattern-string tokenizer and parser, and the conversions of a part
// list into a regular expression and back into a normalised pattern string.
// Strings are UTF-8; token indexes are byte offsets into the input.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::url::pattern_detail {

enum class TokenType {
  open,
  close,
  regexp,
  name,
  char_,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char,
};

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // byte offset of the token's first code point
  std::string value;
};

enum class TokenizePolicy { strict, lenient };

std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one ASCII code point or empty
  std::string prefix;     // one ASCII code point or empty
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// Validates and encodes a piece of fixed text of one component.
using EncodingCallback = std::function<std::expected<std::string, std::string>(std::string_view)>;

std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const Options& options,
                                                                   const EncodingCallback& encode);

inline constexpr std::string_view kFullWildcardRegexp = ".*";
std::string segment_wildcard_regexp(const Options& options);

// The regular expression (ECMAScript syntax, anchored) and the group names in capture order.
// Custom regexp parts are copied as they are.
std::pair<std::string, std::vector<std::string>> generate_regular_expression(
    const std::vector<Part>& parts, const Options& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

bool is_valid_name_code_point(char32_t c, bool first);

// Decodes the code point at `pos` (which must be < input.size()); returns it and its length in
// bytes. A byte that does not start a valid UTF-8 sequence decodes as U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view input, std::size_t pos);

}  // namespace tavro::url::pattern_detail
