// URLPattern: creation (constructor string parsing, URLPatternInit processing, compiling the
// components) and matching. The algorithms follow URLPattern's numbered steps.

#include "url/urlpattern.hpp"

#include <array>
#include <cstdint>

#include "url/url.hpp"
#include "url/urlpattern_parse.hpp"
#include "url/urlpattern_regex.hpp"
#include "url/utf8.hpp"

namespace tavro::url {

using namespace pattern_detail;

// ---------------------------------------------------------------------------------------------
// Canonicalisation (the encoding callbacks)

namespace {

using Canonical = std::expected<std::string, std::string>;

// Each canonicaliser takes its own copy of this record and lets parse_with_override rewrite one
// field, then reads back only that field. Starting from a special scheme with a host and a
// non-opaque path puts the override parse in the same context a real URL would give it.
Url dummy_url() {
  // "https://dummy.invalid/" always parses; building it by hand keeps this independent of
  // the parser's error paths.
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path = {""};
  return url;
}

// Any byte below 0x20 or above 0x7E is in the set: controls, DEL and every byte of a multi-byte
// UTF-8 sequence. So non-ASCII text is encoded byte by byte. For example 'a' is not in the set,
// while '@' and 0xC3 are.
bool in_userinfo_set(unsigned char c) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':  // query set
    case '?':
    case '^':
    case '`':
    case '{':
    case '}':  // path set
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// Encodes each byte on its own with uppercase hex digits. For "é" (bytes C3 A9), 0xC3 >> 4 = 0xC
// gives 'C' and 0xC3 & 0xF = 3 gives '3', so the output is "%C3%A9"; "a b" becomes "a%20b".
std::string percent_encode_userinfo(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_userinfo_set(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Appending "://dummy.invalid/" turns the value into a whole URL, so the basic parser both
// validates the scheme and normalises it. Only the scheme is read back. Empty input returns ""
// without parsing.
Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return std::unexpected("invalid protocol \"" + std::string(value) + "\"");
  return parsed->scheme;
}

// Username and password share the byte-wise userinfo encoding above; neither can fail.
Canonical canonicalize_username(std::string_view value) {
  return percent_encode_userinfo(value);
}

Canonical canonicalize_password(std::string_view value) {
  return percent_encode_userinfo(value);
}

// The hostname state rewrites the dummy's host with the serialized result of the host parser. The
// parser's own error text is appended to the message.
Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = dummy_url();
  if (auto r = parse_with_override(value, dummy, State::hostname); !r) {
    return std::unexpected("invalid hostname \"" + std::string(value) + "\": " + r.error());
  }
  return dummy.host.value_or("");
}

// IPv6 literals are not run through the host parser: only hex digits, brackets and colons are
// accepted, and uppercase letters are lowered. For example "[::AB]" becomes "[::ab]", while
// "[::g]" fails.
Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      return std::unexpected("invalid IPv6 hostname \"" + std::string(value) + "\"");
    }
    // Only 'A' to 'F' can reach this branch as uppercase letters, since every other letter was
    // rejected above; adding 0x20 maps 'A' to 'a'.
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  Url dummy = dummy_url();
  // Without a protocol the dummy URL gets no scheme, so that no scheme's default port is taken
  // for "no port": a pattern piece like the "443" of "*443" must stay as written.
  dummy.scheme = protocol ? std::string(*protocol) : std::string();
  if (auto r = parse_with_override(value, dummy, State::port); !r) {
    return std::unexpected("invalid port \"" + std::string(value) + "\"");
  }
  // When the parser leaves the port null, the result is "". For example, "443" with protocol
  // "https" gives "" (the scheme's default), and "8080" gives "8080".
  return dummy.port ? std::to_string(*dummy.port) : std::string();
}

// A value without a leading '/' is prefixed with "/-" so the path parser treats it as an absolute
// path whose first segment is not a dot segment, and the two characters are removed afterwards.
// For example "foo" → "/-foo" → pathname "/-foo" → "foo".
Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url dummy = dummy_url();
  // The dummy's single empty segment is dropped so the serialized pathname holds only segments
  // parsed from `modified`.
  dummy.path.clear();
  if (auto r = parse_with_override(modified, dummy, State::path_start); !r) {
    return std::unexpected("invalid pathname \"" + std::string(value) + "\"");
  }
  std::string result = dummy.pathname();
  // The size check keeps substr from starting past the end if the serialized path is shorter than
  // the two-character prefix.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

// The header's representation of an opaque path is a single element with the flag set. Starting
// from {""} gives the opaque-path state that element to build on.
Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = dummy_url();
  dummy.path = {""};
  dummy.opaque_path = true;
  if (auto r = parse_with_override(value, dummy, State::opaque_path); !r) {
    return std::unexpected("invalid pathname \"" + std::string(value) + "\"");
  }
  return dummy.pathname();
}

// The query is set to a non-null empty string before the query state runs, and whatever it holds
// afterwards is the canonical value.
Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = dummy_url();
  dummy.query = "";
  (void)parse_with_override(value, dummy, State::query);
  return dummy.query.value_or("");
}

// Same scheme as the search: the fragment starts non-null and empty, and its final content is
// returned.
Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = dummy_url();
  dummy.fragment = "";
  (void)parse_with_override(value, dummy, State::fragment);
  return dummy.fragment.value_or("");
}

// ---------------------------------------------------------------------------------------------
// Processing a URLPatternInit

enum class InitType { pattern, url };

// Base URL components copied into a pattern init go through escape_pattern_string. For a URL init
// they are returned unchanged.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

// A leading '/' is absolute for both kinds. Pattern inits also accept an escaped slash "\/" or a
// group opening "{/". So "{/foo}" is absolute only as a pattern, and a single character other than
// '/' never is.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// One trailing ':' is removed, so "https:" and "https" give the same result. Pattern text is kept
// as written, and URL text is canonicalised.
Canonical process_protocol_for_init(std::string_view value, InitType type) {
  std::string_view stripped = value;
  if (stripped.ends_with(':')) stripped.remove_suffix(1);
  if (type == InitType::pattern) return std::string(stripped);
  return canonicalize_protocol(stripped);
}

// An empty protocol is treated like a special scheme and gets hierarchical path canonicalisation.
// Any other non-special scheme gets the opaque form.
Canonical process_pathname_for_init(std::string_view value, std::string_view protocol,
                                    InitType type) {
  if (type == InitType::pattern) return std::string(value);
  if (is_special_scheme(protocol) || protocol.empty()) return canonicalize_pathname(value);
  return canonicalize_opaque_pathname(value);
}

// One leading '?' is removed before the value is kept or canonicalised.
Canonical process_search_for_init(std::string_view value, InitType type) {
  std::string_view stripped = value;
  if (stripped.starts_with('?')) stripped.remove_prefix(1);
  if (type == InitType::pattern) return std::string(stripped);
  return canonicalize_search(stripped);
}

// One leading '#' is removed before the value is kept or canonicalised.
Canonical process_hash_for_init(std::string_view value, InitType type) {
  std::string_view stripped = value;
  if (stripped.starts_with('#')) stripped.remove_prefix(1);
  if (type == InitType::pattern) return std::string(stripped);
  return canonicalize_hash(stripped);
}

// `result` holds the starting values (the nulls/strings the algorithm is given).
std::expected<UrlPatternInit, std::string> process_init(const UrlPatternInit& init, InitType type,
                                                        UrlPatternInit result) {
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse(*init.base_url);
    if (!parsed) return std::unexpected("invalid base URL: " + parsed.error());
    base = std::move(*parsed);
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_username = init.username.has_value();
    const bool has_password = init.password.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    const bool has_hash = init.hash.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme, type);
    // Credentials are inherited only for URL inits, never for pattern inits. The password
    // additionally requires that no username is given.
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port && !has_username) {
      result.username = process_base_url_string(base->username, type);
    }
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port && !has_username &&
        !has_password) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base->host.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port) {
      // The port is a decimal number or empty, so it needs no pattern escaping.
      result.port = base->port ? std::to_string(*base->port) : std::string();
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !has_hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }
  // Stores a successful value in the target field, or passes the error through unchanged.
  auto assign = [](std::optional<std::string>& target,
                   Canonical value) -> std::expected<void, std::string> {
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
  };
  if (init.protocol) {
    if (auto r = assign(result.protocol, process_protocol_for_init(*init.protocol, type)); !r)
      return std::unexpected(r.error());
  }
  if (init.username) {
    Canonical v = type == InitType::pattern ? Canonical(*init.username)
                                            : canonicalize_username(*init.username);
    if (auto r = assign(result.username, std::move(v)); !r) return std::unexpected(r.error());
  }
  if (init.password) {
    Canonical v = type == InitType::pattern ? Canonical(*init.password)
                                            : canonicalize_password(*init.password);
    if (auto r = assign(result.password, std::move(v)); !r) return std::unexpected(r.error());
  }
  if (init.hostname) {
    Canonical v = type == InitType::pattern ? Canonical(*init.hostname)
                                            : canonicalize_hostname(*init.hostname);
    if (auto r = assign(result.hostname, std::move(v)); !r) return std::unexpected(r.error());
  }
  const std::string protocol_string = result.protocol.value_or("");
  if (init.port) {
    Canonical v = type == InitType::pattern ? Canonical(*init.port)
                                            : canonicalize_port(*init.port, protocol_string);
    if (auto r = assign(result.port, std::move(v)); !r) return std::unexpected(r.error());
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is joined to the base path's directory: base "/a/b/c" with "d" gives
    // "/a/b/d". This is skipped when the base path is opaque or contains no '/'.
    if (base && !base->opaque_path && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (auto r =
            assign(result.pathname, process_pathname_for_init(pathname, protocol_string, type));
        !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.search) {
    if (auto r = assign(result.search, process_search_for_init(*init.search, type)); !r)
      return std::unexpected(r.error());
  }
  if (init.hash) {
    if (auto r = assign(result.hash, process_hash_for_init(*init.hash, type)); !r)
      return std::unexpected(r.error());
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Components

struct Component {
  // Normalised pattern text regenerated from the parsed parts; it is what the UrlPattern getters
  // return.
  std::string pattern;
  ComponentMatcher matcher;
  // Group names in the order generate_regular_expression yields them; component_result pairs them
  // by index with the matcher's captures.
  std::vector<std::string> names;
  // True when any part is a custom regular expression group.
  bool has_regexp_groups = false;
};

// Parses the pattern with `encode` canonicalising its fixed text, compiles the matcher, and
// derives the names and normalised pattern from the same parts, so all three agree. Parse and
// compile errors are returned as they are.
std::expected<Component, std::string> compile_component(std::string_view input,
                                                        const EncodingCallback& encode,
                                                        const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(parts.error());
  auto matcher = ComponentMatcher::compile(*parts, options);
  if (!matcher) return std::unexpected(matcher.error());
  Component component;
  component.names = generate_regular_expression(*parts, options).second;
  component.matcher = std::move(*matcher);
  component.pattern = generate_pattern_string(*parts, options);
  for (const Part& p : *parts) {
    if (p.type == PartType::regexp) component.has_regexp_groups = true;
  }
  return component;
}

// The six special schemes, used to test whether a compiled protocol pattern could match one of
// them.
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

// True if the protocol pattern accepts any special scheme. For example "*" and "http{s}?" match,
// while "data" does not.
bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (protocol.matcher.exec(scheme)) return true;
  }
  return false;
}

// An IPv6 hostname pattern starts with a literal '[', a group opening "{[", or an escaped "\[".
// Input shorter than two characters is never treated as IPv6, so "[" alone is not.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Constructor string parser

class ConstructorStringParser {
 public:
  // Only a view of the text is kept; the text must outlive run(), because make_component_string
  // slices it.
  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  // Walks the lenient token list once. Each state watches for the delimiter that ends its
  // component, and change_state stores the text from component_start_ up to the current token in
  // result_. token_increment_ is reset to 1 each round; change_state and rewind set it to 0, so
  // those steps move the index only by their own skip.
  std::expected<UrlPatternInit, std::string> run() {
    auto tokens = tokenize(input_, TokenizePolicy::lenient);
    if (!tokens) return std::unexpected(tokens.error());
    tokens_ = std::move(*tokens);
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        // The end was reached without a protocol ':', so the whole input is relative. Rewinding to
        // the start lets the first token choose the component. For example "#frag" skips '#' and
        // ends as hash "frag".
        if (state_ == St::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(St::hash, 1);
          } else if (is_search_prefix()) {
            change_state(St::search, 1);
          } else {
            change_state(St::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == St::authority) {
          rewind_and_set_state(St::hostname);
          token_index_ += token_increment_;
          continue;
        }
        // Any other state is closed by the end token, which writes its component.
        change_state(St::done, 0);
        break;
      }
      // Tokens inside {...} groups are skipped, so delimiters in a group never end a component. A
      // closing brace lowers the depth and then reaches the state switch like any other token.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case St::init:
          // A literal ':' anywhere before the end means the input starts with a protocol, so
          // scanning restarts at the first token in protocol state.
          if (is_protocol_suffix()) rewind_and_set_state(St::protocol);
          break;
        case St::protocol:
          if (is_protocol_suffix()) {
            if (auto r = compute_protocol_matches_special_scheme(); !r) {
              return std::unexpected(r.error());
            }
            St next_state = St::pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = St::authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = St::authority;
            }
            change_state(next_state, skip);
          }
          break;
        case St::authority:
          // An '@' means userinfo is present. A '/', '?' or '#' first means there is none; either
          // way the authority text is rescanned from its start.
          if (is_identity_terminator()) {
            rewind_and_set_state(St::username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(St::hostname);
          }
          break;
        case St::username:
          if (is_password_prefix()) {
            change_state(St::password, 1);
          } else if (is_identity_terminator()) {
            change_state(St::hostname, 1);
          }
          break;
        case St::password:
          if (is_identity_terminator()) change_state(St::hostname, 1);
          break;
        case St::hostname:
          // Brackets are counted so that a ':' inside an IPv6 literal is not taken as the port
          // prefix. The depth is signed, so an unmatched ']' makes it negative instead of
          // wrapping.
          if (is_ipv6_open()) {
            ++ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            --ipv6_bracket_depth_;
          } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
            change_state(St::port, 1);
          } else if (is_pathname_start()) {
            // Skip 0 keeps the '/' as the first character of the pathname.
            change_state(St::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(St::search, 1);
          } else if (is_hash_prefix()) {
            change_state(St::hash, 1);
          }
          break;
        case St::port:
          if (is_pathname_start()) {
            change_state(St::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(St::search, 1);
          } else if (is_hash_prefix()) {
            change_state(St::hash, 1);
          }
          break;
        case St::pathname:
          if (is_search_prefix()) {
            change_state(St::search, 1);
          } else if (is_hash_prefix()) {
            change_state(St::hash, 1);
          }
          break;
        case St::search:
          if (is_hash_prefix()) change_state(St::hash, 1);
          break;
        case St::hash:
        case St::done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port gives port "" rather than leaving it unset, which create_from
    // would otherwise widen to "*".
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  enum class St {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
  };

  // Returns null for init, authority and done, which hold no field; change_state never writes for
  // those states.
  std::optional<std::string>* field(St s) {
    switch (s) {
      case St::protocol:
        return &result_.protocol;
      case St::username:
        return &result_.username;
      case St::password:
        return &result_.password;
      case St::hostname:
        return &result_.hostname;
      case St::port:
        return &result_.port;
      case St::pathname:
        return &result_.pathname;
      case St::search:
        return &result_.search;
      case St::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(St new_state, std::size_t skip) {
    if (state_ != St::init && state_ != St::authority && state_ != St::done) {
      *field(state_) = make_component_string();
    }
    if (state_ != St::init && new_state != St::done) {
      const bool from_authority_part = state_ == St::protocol || state_ == St::authority ||
                                       state_ == St::username || state_ == St::password;
      const bool from_host_part =
          from_authority_part || state_ == St::hostname || state_ == St::port;
      if (from_authority_part &&
          (new_state == St::port || new_state == St::pathname || new_state == St::search ||
           new_state == St::hash) &&
          !result_.hostname) {
        // Leaving the authority section without a hostname gives an empty hostname.
        result_.hostname = "";
      }
      if (from_host_part && (new_state == St::search || new_state == St::hash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((from_host_part || state_ == St::pathname) && new_state == St::hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // Goes back to the first token of the current component without changing state; an increment of
  // 0 makes the loop revisit that token.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(St s) {
    rewind();
    state_ = s;
  }

  // Look-aheads of one or two tokens past the last index fall back to the final token, which the
  // tokenizer makes the end token.
  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();  // the end token
  }

  // Only literal character tokens count, so a token with the right text but another type does not
  // count as a delimiter.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::char_ || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // A '?' token that is not a plain character counts as the search prefix only at the start, or
  // when it does not follow a name, regexp, group close or asterisk. After those it is a modifier:
  // in "/:id?" the '?' stays in the pathname.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return !(previous.type == TokenType::name || previous.type == TokenType::regexp ||
             previous.type == TokenType::close || previous.type == TokenType::asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // Token indexes are byte offsets into input_, so the component is the text from its first token
  // up to, but not including, the current token.
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, token.index - start));
  }

  // The protocol text seen so far is compiled as a pattern and tested against the special schemes.
  // The flag is only ever set, never cleared.
  std::expected<void, std::string> compute_protocol_matches_special_scheme() {
    auto component =
        compile_component(make_component_string(), canonicalize_protocol, default_options());
    if (!component) return std::unexpected(component.error());
    if (protocol_component_matches_special_scheme(*component)) {
      protocol_matches_special_scheme_ = true;
    }
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Signed so that an unmatched ']' can go below zero.
  long ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  St state_ = St::init;
};

// Every set field is checked, base_url included.
bool init_is_valid_utf8(const UrlPatternInit& init) {
  for (const auto* f : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                        &init.pathname, &init.search, &init.hash, &init.base_url}) {
    if (*f && !is_valid_utf8(**f)) return false;
  }
  return true;
}

// Captures are paired with names by index; a name without a matching capture gets nullopt.
UrlPatternComponentResult component_result(const Component& component, std::string input,
                                           std::vector<std::optional<std::string>> groups) {
  UrlPatternComponentResult result;
  result.input = std::move(input);
  for (std::size_t i = 0; i < component.names.size(); ++i) {
    result.groups.emplace_back(component.names[i],
                               i < groups.size() ? std::move(groups[i]) : std::nullopt);
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UrlPattern

struct UrlPattern::Impl {
  // One compiled component per URL part, held through the shared pointer that create_from builds.
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

std::expected<UrlPattern, std::string> UrlPattern::create(std::string_view input,
                                                          std::optional<std::string_view> base_url,
                                                          UrlPatternOptions options) {
  // The string is wrapped as a pattern input and handled by create_from.
  return create_from(UrlPatternInput(std::string(input)), base_url, options);
}

std::expected<UrlPattern, std::string> UrlPattern::create(const UrlPatternInit& init,
                                                          UrlPatternOptions options) {
  // Separate components take their base from init.base_url, never from a second argument.
  return create_from(UrlPatternInput(init), std::nullopt, options);
}

// A string input is split by ConstructorStringParser and must have a protocol or a base URL. An
// init input must not come with a separate base. Both forms go through process_init, unset
// components become "*", and then each component is compiled; the first failure is returned with
// the component's name.
std::expected<UrlPattern, std::string> UrlPattern::create_from(
    const UrlPatternInput& input, std::optional<std::string_view> base_url,
    UrlPatternOptions options) {
  if (base_url && !is_valid_utf8(*base_url)) return std::unexpected("base URL is not valid UTF-8");
  UrlPatternInit init;
  if (const auto* text = std::get_if<std::string>(&input)) {
    if (!is_valid_utf8(*text)) return std::unexpected("pattern is not valid UTF-8");
    auto parsed = ConstructorStringParser(*text).run();
    if (!parsed) return std::unexpected(parsed.error());
    init = std::move(*parsed);
    if (!base_url && !init.protocol) {
      return std::unexpected("relative pattern without a base URL");
    }
    if (base_url) init.base_url = std::string(*base_url);
  } else {
    if (base_url) return std::unexpected("a base URL cannot accompany separate components");
    init = std::get<UrlPatternInit>(input);
    if (!init_is_valid_utf8(init)) return std::unexpected("pattern is not valid UTF-8");
  }
  // Starting from an empty init leaves components null, so the loop below can turn them into the
  // "*" wildcard.
  auto processed = process_init(init, InitType::pattern, UrlPatternInit{});
  if (!processed) return std::unexpected(processed.error());
  UrlPatternInit& p = *processed;
  for (auto* f : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                  &p.search, &p.hash}) {
    if (!*f) *f = "*";
  }
  if (is_special_scheme(*p.protocol)) {
    const auto port = default_port(*p.protocol);
    if (port && *p.port == std::to_string(*port)) p.port = "";
  }

  auto impl = std::make_shared<Impl>();
  auto step = [](Component& target, std::expected<Component, std::string> c,
                 std::string_view what) -> std::expected<void, std::string> {
    if (!c) return std::unexpected(std::string(what) + ": " + c.error());
    target = std::move(*c);
    return {};
  };
// Returns the first component error from create_from.
#define TAVRO_TRY(expr) \
  if (auto r_ = (expr); !r_) return std::unexpected(r_.error())
  TAVRO_TRY(step(impl->protocol,
                 compile_component(*p.protocol, canonicalize_protocol, default_options()),
                 "protocol"));
  TAVRO_TRY(step(impl->username,
                 compile_component(*p.username, canonicalize_username, default_options()),
                 "username"));
  TAVRO_TRY(step(impl->password,
                 compile_component(*p.password, canonicalize_password, default_options()),
                 "password"));
  if (hostname_pattern_is_ipv6(*p.hostname)) {
    TAVRO_TRY(step(impl->hostname,
                   compile_component(*p.hostname, canonicalize_ipv6_hostname, hostname_options()),
                   "hostname"));
  } else {
    TAVRO_TRY(step(impl->hostname,
                   compile_component(*p.hostname, canonicalize_hostname, hostname_options()),
                   "hostname"));
  }
  // Compiled without a protocol, so a pattern's default-looking port number is not dropped (see
  // canonicalize_port).
  const EncodingCallback port_callback = [](std::string_view v) {
    return canonicalize_port(v, std::nullopt);
  };
  TAVRO_TRY(step(impl->port, compile_component(*p.port, port_callback, default_options()), "port"));
  Options compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  // A protocol pattern that could match a special scheme, "*" included, gets hierarchical pathname
  // options. Only pathname, search and hash honour ignore_case.
  if (protocol_component_matches_special_scheme(impl->protocol)) {
    Options path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;
    TAVRO_TRY(step(impl->pathname,
                   compile_component(*p.pathname, canonicalize_pathname, path_options),
                   "pathname"));
  } else {
    TAVRO_TRY(step(impl->pathname,
                   compile_component(*p.pathname, canonicalize_opaque_pathname, compile_options),
                   "pathname"));
  }
  TAVRO_TRY(step(impl->search, compile_component(*p.search, canonicalize_search, compile_options),
                 "search"));
  TAVRO_TRY(
      step(impl->hash, compile_component(*p.hash, canonicalize_hash, compile_options), "hash"));
#undef TAVRO_TRY
  return UrlPattern(std::move(impl));
}

// Turns the input into eight component strings and runs each matcher on its string. Invalid UTF-8,
// unparsable input or any mismatch gives nullopt. The only error is a base URL passed with an
// init. When a base URL is given, the recorded inputs include it after the input.
std::expected<std::optional<UrlPatternResult>, std::string> UrlPattern::match(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  std::array<std::string, 8> values;  // protocol … hash
  UrlPatternResult result;
  result.inputs.push_back(input);
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url) return std::unexpected("a base URL cannot accompany separate components");
    if (!init_is_valid_utf8(*init)) return std::nullopt;
    // All eight components start as "" and base_url as null. So a component the init leaves unset
    // is matched as an empty string, never as a wildcard.
    UrlPatternInit start{"", "", "", "", "", "", "", "", std::nullopt};
    auto applied = process_init(*init, InitType::url, start);
    if (!applied) return std::nullopt;
    values = {*applied->protocol, *applied->username, *applied->password, *applied->hostname,
              *applied->port,     *applied->pathname, *applied->search,   *applied->hash};
  } else {
    const std::string& text = std::get<std::string>(input);
    if (!is_valid_utf8(text)) return std::nullopt;
    std::optional<Url> base;
    if (base_url) {
      if (!is_valid_utf8(*base_url)) return std::nullopt;
      auto parsed = parse(*base_url);
      if (!parsed) return std::nullopt;
      base = std::move(*parsed);
      result.inputs.emplace_back(std::string(*base_url));
    }
    auto url = parse(text, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    values = {url->scheme,
              url->username,
              url->password,
              url->host.value_or(""),
              url->port ? std::to_string(*url->port) : std::string(),
              url->pathname(),
              url->query.value_or(""),
              url->fragment.value_or("")};
  }
  const std::array<const Component*, 8> components = {
      &impl_->protocol, &impl_->username, &impl_->password, &impl_->hostname,
      &impl_->port,     &impl_->pathname, &impl_->search,   &impl_->hash};
  const std::array<UrlPatternComponentResult*, 8> targets = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  // The components are matched in order from protocol to hash, and the first mismatch ends the
  // match.
  for (std::size_t i = 0; i < 8; ++i) {
    auto groups = components[i]->matcher.exec(values[i]);
    if (!groups) return std::nullopt;
    *targets[i] = component_result(*components[i], std::move(values[i]), std::move(*groups));
  }
  return result;
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  // True exactly when exec finds a match.
  return exec(input, base_url).has_value();
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  return exec(input).has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  // An error from match becomes nullopt, the same as no match.
  auto r = match(UrlPatternInput(std::string(input)), base_url);
  return r ? std::move(*r) : std::nullopt;
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  // No base is passed, so match cannot report the init-with-base error here.
  auto r = match(UrlPatternInput(input), std::nullopt);
  return r ? std::move(*r) : std::nullopt;
}

// The getters return each component's normalised pattern text, not the text it was created from.
const std::string& UrlPattern::protocol() const {
  return impl_->protocol.pattern;
}
const std::string& UrlPattern::username() const {
  return impl_->username.pattern;
}
const std::string& UrlPattern::password() const {
  return impl_->password.pattern;
}
const std::string& UrlPattern::hostname() const {
  return impl_->hostname.pattern;
}
const std::string& UrlPattern::port() const {
  return impl_->port.pattern;
}
const std::string& UrlPattern::pathname() const {
  return impl_->pathname.pattern;
}
const std::string& UrlPattern::search() const {
  return impl_->search.pattern;
}
const std::string& UrlPattern::hash() const {
  return impl_->hash.pattern;
}

// True if any of the eight components has a regexp part.
bool UrlPattern::has_regexp_groups() const {
  for (const Component* c : {&impl_->protocol, &impl_->username, &impl_->password, &impl_->hostname,
                             &impl_->port, &impl_->pathname, &impl_->search, &impl_->hash}) {
    if (c->has_regexp_groups) return true;
  }
  return false;
}

}  // namespace tavro::url
