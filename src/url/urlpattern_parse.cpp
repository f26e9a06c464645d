// URLPattern's pattern strings: tokenizer, parser, regular-expression generation and the
// normalised pattern string, step by step as URLPattern defines them.

#include "url/urlpattern_parse.hpp"

#include <optional>

namespace tavro::url::pattern_detail {

// Decodes one UTF-8 sequence. The lead byte gives the length and its payload bits, and each
// continuation byte shifts in 6 more bits. Overlong forms, values above U+10FFFF and surrogates
// all come back as U+FFFD of length 1, so a caller always advances at least one byte. Example:
// bytes E2 82 AC give 0x2, then 0x82, then 0x20AC, which is at least 0x800, so the result is
// {0x20AC, 3}.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view input, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // A sequence cut off by the end of the input yields one replacement byte, so nothing past the
  // view is read.
  if (pos + len > input.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` rejects overlong encodings: C0 80 would decode to 0, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, len};
}

// The fields are delimiter, prefix and ignore_case, in that order.
Options default_options() {
  return Options{"", "", false};
}
// With "." as the delimiter, a segment wildcard stops at dots; there is no prefix.
Options hostname_options() {
  return Options{".", "", false};
}
// "/" is both the delimiter and the prefix, so in "/:id" the parser makes the "/" the group's
// prefix rather than fixed text.
Options pathname_options() {
  return Options{"/", "/", false};
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

namespace {

// Every tokenizer error message built by fail starts with this text.
constexpr std::string_view kTokenizeError = "invalid pattern syntax";

// Walks the input one code point at a time. index_ is the byte where the current token starts,
// next_index_ is the byte after the code point last decoded into code_point_, and add() records a
// token at index_ and moves index_ on. Each branch of run() therefore either adds a token
// (directly or through error()) or returns a failure; otherwise the loop would not advance.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, std::string> run() {
    const std::size_t size = input_.size();
    while (index_ < size) {
      seek_and_get_next(index_);
      if (code_point_ == U'*') {
        add_default(TokenType::asterisk);
        continue;
      }
      if (code_point_ == U'+' || code_point_ == U'?') {
        add_default(TokenType::other_modifier);
        continue;
      }
      if (code_point_ == U'\\') {
        // A backslash as the last code point: in lenient mode the invalid_char token covers only
        // the backslash.
        if (next_index_ == size) {
          if (!error(next_index_, index_)) return fail("a pattern cannot end with \"\\\"");
          continue;
        }
        // The token's value is the escaped code point without the backslash, while its index stays
        // at the backslash: "\*" gives an escaped_char token "*".
        const std::size_t escaped_index = next_index_;
        get_next();
        add_default_length(TokenType::escaped_char, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == U'{') {
        add_default(TokenType::open);
        continue;
      }
      if (code_point_ == U'}') {
        add_default(TokenType::close);
        continue;
      }
      // The first name code point is checked with ID_Start rules and the rest with ID_Continue
      // rules. Example: for ":id/x" the scan stops at "/", giving a name token "id" and leaving
      // index_ at the "/".
      if (code_point_ == U':') {
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < size) {
          seek_and_get_next(name_position);
          if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
          name_position = next_index_;
        }
        // Nothing valid follows ":", as in ":/". Leniently, the invalid_char token spans only the
        // ":" and scanning resumes at name_start.
        if (name_position <= name_start) {
          if (!error(name_start, index_)) return fail("missing or invalid group name after \":\"");
          continue;
        }
        add_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      if (code_point_ == U'(') {
        // regexp_token returns an error only under the strict policy.
        if (auto r = regexp_token(); !r) return std::unexpected(r.error());
        continue;
      }
      add_default(TokenType::char_);
    }
    // The end token is always appended, with an empty value at the input's size; the parser's loop
    // ends on it.
    add_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
  }

 private:
  // The "(" ... ")" branch of the tokenizer; the token list gets either a regexp token or, in
  // lenient mode, an invalid-char token.
  std::expected<void, std::string> regexp_token() {
    const std::size_t size = input_.size();
    // Depth counts nested "(" so that the ")" of an inner group does not end the token.
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    const char* problem = nullptr;
    while (regexp_position < size) {
      seek_and_get_next(regexp_position);
      if (code_point_ >= 0x80) {
        problem = "a regular expression group may only contain ASCII characters";
        break;
      }
      // A "?" as the first code point is refused, so "(?:x)" cannot be the whole group.
      if (regexp_position == regexp_start && code_point_ == U'?') {
        problem = "a regular expression group cannot start with \"?\"";
        break;
      }
      // The escaped code point is skipped so that "\)" does not close the group. The size - 1 test
      // works on bytes, which is exact because the backslash is one byte.
      if (code_point_ == U'\\') {
        if (regexp_position == size - 1) {
          problem = "a regular expression group cannot end with \"\\\"";
          break;
        }
        get_next();
        if (code_point_ >= 0x80) {
          problem = "a regular expression group may only contain ASCII characters";
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        // An inner "(" must be followed by "?". The peeked code point is given back by restoring
        // next_index_, so the loop reads it again.
        ++depth;
        if (regexp_position == size - 1) {
          problem = "unbalanced \"(\" in a regular expression group";
          break;
        }
        const std::size_t temporary_position = next_index_;
        get_next();
        if (code_point_ != U'?') {
          problem = "capturing groups are not allowed inside a regular expression group";
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    // The input ended before the closing ")".
    if (problem == nullptr && depth != 0)
      problem = "unbalanced \"(\" in a regular expression group";
    // regexp_position now sits just after the closing ")", so this difference is the length of the
    // body; "()" gives 0.
    if (problem == nullptr && regexp_position - regexp_start - 1 == 0) {
      problem = "empty regular expression group";
    }
    if (problem != nullptr) {
      // Leniently, the invalid_char token covers only the "(" (index_ up to regexp_start), and
      // scanning restarts right after it.
      if (!error(regexp_start, index_)) return fail(problem);
      return {};
    }
    // The value leaves out both parentheses. For "(\d+)": regexp_start is 1 and regexp_position
    // ends at 5, so the length is 5 - 1 - 1 = 3 and the value is "\d+".
    add(TokenType::regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
    return {};
  }

  // Decodes at next_index_, stores the code point and moves next_index_ past it; index_ is left
  // alone.
  void get_next() {
    auto [cp, len] = decode_utf8(input_, next_index_);
    code_point_ = cp;
    next_index_ += len;
  }
  void seek_and_get_next(std::size_t index) {
    next_index_ = index;
    get_next();
  }
  // The token's index is always index_, the start of the construct, even when the value starts
  // later, as for names and escapes.
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_default_length(type, next_index_, index_); }

  // Returns false when the policy is strict (the caller fails).
  bool error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::strict) return false;
    add_default_length(TokenType::invalid_char, next_position, value_position);
    return true;
  }
  static std::unexpected<std::string> fail(std::string_view why) {
    return std::unexpected(std::string(kTokenizeError) + ": " + std::string(why));
  }

  // A view only: the input must outlive the Tokenizer, which tokenize() creates and runs in one
  // expression.
  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

}  // namespace

// Each call uses a fresh Tokenizer, so no state carries over between inputs.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// ---------------------------------------------------------------------------------------------
// Parser

std::string segment_wildcard_regexp(const Options& options) {
  // The delimiter goes through regexp escaping. Pathname options give "[^\/]+?"; an empty
  // delimiter gives "[^]+?".
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

namespace {

// Consumes the token list through index_. Fixed text collects in pending_ and is flushed, after
// encode_, as one fixed_text part whenever a group or the end is reached, so the parts keep the
// pattern's order. options_ and encode_ are references and must outlive the parser.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  // Each pass tries, in order: an optional char followed by a name, regexp or "*" and an optional
  // modifier; then a plain or escaped char; then a "{...}" group; otherwise only the end token is
  // accepted.
  std::expected<std::vector<Part>, std::string> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::char_);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::string prefix = char_token != nullptr ? char_token->value : std::string();
        // Only a char equal to the options' prefix stays as the group's prefix. With pathname
        // options, in "/:id" the "/" becomes the prefix, while in "-:id" the "-" joins the pending
        // text.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        // Pending text is flushed before the group so that it comes first in parts_.
        if (auto r = maybe_add_pending(); !r) return std::unexpected(r.error());
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      // A char that did not start a group was already consumed above and is reused here as fixed
      // text.
      const Token* fixed = char_token;
      if (fixed == nullptr) fixed = try_consume(TokenType::escaped_char);
      if (fixed != nullptr) {
        pending_ += fixed->value;
        continue;
      }
      // The braced form "{prefix name-or-regexp suffix}modifier"; the prefix and suffix may be any
      // text here.
      if (try_consume(TokenType::open) != nullptr) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (try_consume(TokenType::close) == nullptr) {
          return std::unexpected("invalid pattern syntax: \"{\" without a matching \"}\"");
        }
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      // Pending text is flushed before checking for the end. A close, a stray modifier or any
      // other token here is an error that quotes the token's value.
      if (auto r = maybe_add_pending(); !r) return std::unexpected(r.error());
      if (try_consume(TokenType::end) == nullptr) {
        return std::unexpected("invalid pattern syntax: unexpected \"" + tokens_[index_].value +
                               "\"");
      }
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // "?" and "+" are tried first, then "*".
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }
  // A "*" counts as a wildcard only when there is no name, so in ":name*" the "*" is left to be
  // read as a modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::regexp);
    if (name_token == nullptr && t == nullptr) t = try_consume(TokenType::asterisk);
    return t;
  }
  // Escaped chars add their value without the backslash, so "{\:}" gives the text ":".
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* t = try_consume(TokenType::char_);
      if (t == nullptr) t = try_consume(TokenType::escaped_char);
      if (t == nullptr) break;
      result += t->value;
    }
    return result;
  }

  // If encoding fails, the error is returned and pending_ is kept.
  std::expected<void, std::string> maybe_add_pending() {
    if (pending_.empty()) return {};
    auto encoded = encode_(pending_);
    if (!encoded) return std::unexpected(encoded.error());
    pending_.clear();
    parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), Modifier::none, "", "", ""});
    return {};
  }

  std::expected<void, std::string> add_part(const std::string& prefix, const Token* name_token,
                                            const Token* regexp_or_wildcard,
                                            const std::string& suffix,
                                            const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?")
        modifier = Modifier::optional;
      else if (modifier_token->value == "*")
        modifier = Modifier::zero_or_more;
      else if (modifier_token->value == "+")
        modifier = Modifier::one_or_more;
    }
    // Nothing to capture and no modifier: "{abc}" just joins the pending text and merges with the
    // fixed text around it.
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::none) {
      pending_ += prefix;
      return {};
    }
    if (auto r = maybe_add_pending(); !r) return r;
    // A modifier on text alone: "{abc}?" becomes an optional fixed_text part, and "{}?" adds
    // nothing.
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), modifier, "", "", ""});
      return {};
    }
    // A custom regexp spelled exactly like the segment wildcard or ".*" is turned into that
    // wildcard type with an empty value, so equivalent patterns give equal parts.
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr)
      regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::asterisk)
      regexp_value = kFullWildcardRegexp;
    else
      regexp_value = regexp_or_wildcard->value;
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      // Unnamed groups are numbered 0, 1, 2 and so on, in the order they appear; the counter
      // advances only here.
      name = std::to_string(next_numeric_name_++);
    }
    // Every earlier part is checked. This name is never empty, so it cannot collide with the empty
    // names of fixed_text parts.
    for (const Part& p : parts_) {
      if (p.name == name) return std::unexpected("duplicate group name \"" + name + "\"");
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const Options& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

// Returns the empty string for Modifier::none.
std::string_view modifier_string(Modifier m) {
  switch (m) {
    case Modifier::zero_or_more:
      return "*";
    case Modifier::optional:
      return "?";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      break;
  }
  return "";
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Tokenizes with the strict policy, so the parser never receives invalid_char tokens.
std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const Options& options,
                                                                   const EncodingCallback& encode) {
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return std::unexpected(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

// ---------------------------------------------------------------------------------------------
// Generation

namespace {

// Puts a backslash before every byte of `input` that is in `special`.
std::string escape_bytes(std::string_view input, std::string_view special) {
  std::string result;
  result.reserve(input.size());
  // Works byte by byte, so the bytes of a multi-byte code point never match the ASCII special set
  // and are copied unchanged.
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

}  // namespace

std::string escape_regexp_string(std::string_view input) {
  // Includes "/" so that a pathname delimiter stays literal inside "[^...]".
  return escape_bytes(input, ".+*?^${}()[]|/\\");
}

std::string escape_pattern_string(std::string_view input) {
  // The characters with meaning in pattern syntax, including ":" so that text is not read back as
  // a group name.
  return escape_bytes(input, "+*?:{}()\\");
}

// Each non-fixed part adds its name and opens one capturing group, so names lines up with the
// capture numbers 1..n.
std::pair<std::string, std::vector<std::string>> generate_regular_expression(
    const std::vector<Part>& parts, const Options& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        // The text is wrapped so the modifier applies to all of it: "{abc}?" becomes "(?:abc)?".
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_string(part.modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard)
      regexp_value = segment_wildcard_regexp(options);
    else if (part.type == PartType::full_wildcard)
      regexp_value = kFullWildcardRegexp;
    if (part.prefix.empty() && part.suffix.empty()) {
      // "?" goes directly on the capture, so a skipped group stays undefined. "*" and "+" are
      // wrapped so that a single capture holds every repetition: with pathname options ":x*" gives
      // "((?:[^\/]+?)*)".
      if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
        result += "(" + regexp_value + ")";
        result += modifier_string(part.modifier);
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier_string(part.modifier);
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
      // Pathname "/:id?" gives "(?:\/([^\/]+?))?", so the prefix is optional together with the
      // value.
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier_string(part.modifier);
      continue;
    }
    // The first value, then any number of suffix, prefix and value repetitions, all inside one
    // capture. For "/:id+" this gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", so "/a/b" captures
    // "a/b".
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::zero_or_more) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

// Rebuilds a pattern string from the parts and adds braces only where the plain form would parse
// back into different parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_string(part.modifier);
      continue;
    }
    // Names starting with a digit are the parser's generated numbers, so they are written without
    // ":name".
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // Braces are needed for a suffix, or for a prefix other than the options' prefix, since the
    // parser treats only that prefix as a group prefix outside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare ":a" followed by text starting with a name code point would read back as a longer
    // name (":a" then "b" would become ":ab"). Followed by an unnamed group, the "(" would become
    // a's regexp, or the "*" its modifier.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        if (!next->value.empty()) {
          needs_grouping = is_valid_name_code_point(decode_utf8(next->value, 0).first, false);
        }
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // Fixed text ending in the prefix character, followed by a part without a prefix: written
    // plainly, the parser would take that character as this part's prefix, so braces keep them
    // apart.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" is safe only where it cannot be read as the previous group's modifier, that is,
      // where the previous part is absent, fixed text or already has a modifier. Otherwise "(.*)"
      // is written.
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::fixed_text ||
           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    // A suffix starting with a name code point is escaped so it does not extend the name: the part
    // ":a" with suffix "b" prints as "{:a\b}".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(decode_utf8(part.suffix, 0).first, false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace tavro::url::pattern_detail
