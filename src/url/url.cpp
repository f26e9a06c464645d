// The URL Standard's basic URL parser, host parser and serializer.
// The state machine follows the standard's states one for one, so that a reader can hold the two
// side by side; the only liberties taken are representational (see the comments at each).

#include "url/url.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "url/url_internal.hpp"

namespace tavro::url {

namespace {

// kEof lies above every code point, which ends at 0x10FFFF. at() returns it for any index outside
// the input.
constexpr char32_t kEof = 0xFFFFFFFFu;

bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
char32_t ascii_lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
}
// Callers check is_ascii_hex first. The last line covers uppercase 'A' to 'F'.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

// Windows drive letters, as the file URL quirks define them.
bool is_windows_drive_letter(std::string_view s) {
  // Both "C|" and "c:" qualify; only the ':' form counts as normalized.
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
// The two code points must be followed by the end of input or by one of "/", "\", "?" or "#". So
// "C:/x" qualifies and "C:x" does not.
bool starts_with_windows_drive_letter(const std::u32string& in, std::size_t pos) {
  if (pos >= in.size() || in.size() - pos < 2) return false;
  if (!is_ascii_alpha(in[pos]) || (in[pos + 1] != ':' && in[pos + 1] != '|')) return false;
  if (in.size() - pos == 2) return true;
  const char32_t third = in[pos + 2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}
bool is_single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

void shorten_path(Url& url) {
  auto& path = url.path;
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
    return;
  if (!path.empty()) path.pop_back();
}

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// longest_size starts at 1, so a single zero piece is never compressed. The check after the loop
// catches a zero run that reaches the last piece.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int longest_index = -1, longest_size = 1, found_index = -1, found_size = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index = -1;
      found_size = 0;
    } else {
      if (found_index < 0) found_index = i;
      ++found_size;
    }
  }
  const int compress = found_size > longest_size ? found_index : longest_index;

  std::string out;
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // The previous piece already ended with ':', so one more colon makes "::". At index 0 both
    // colons are written. For example, 1:0:0:2:0:0:0:3 becomes "1:0:0:2::3".
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::uint16_t v = address[i];
    char digits[4];
    int n = 0;
    do {
      digits[n++] = kHex[v & 0xF];
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    while (n > 0) out += digits[--n];
    if (i != 7) out += ':';
  }
  return out;
}

// The result keeps its brackets, so parse_host can return it directly as the host.
std::expected<std::string, std::string> parse_ipv6(std::string_view input) {
  const std::unexpected<std::string> failure{"invalid IPv6 address"};
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> char32_t {
    return i < n ? static_cast<unsigned char>(input[i]) : kEof;
  };

  // A leading ':' is valid only as "::", which starts the compressed run at piece 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return failure;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return failure;
    if (at(p) == ':') {
      if (compress != -1) return failure;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // An embedded IPv4 address: the hex digits just read are rewound and read again as decimal
    // numbers.
    if (at(p) == '.') {
      if (length == 0) return failure;
      p -= static_cast<std::size_t>(length);
      // The IPv4 part needs two free pieces, so it cannot start after piece 6.
      if (piece_index > 6) return failure;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return failure;
        }
        if (!is_ascii_digit(at(p))) return failure;
        while (is_ascii_digit(at(p))) {
          const int number = static_cast<int>(at(p) - '0');
          // A number with a leading zero, such as "01", fails.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return failure;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return failure;
          ++p;
        }
        // Two dotted numbers fill one 16-bit piece. For example, "1.2" gives 0x0102.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return failure;
    } else if (at(p) != kEof) {
      return failure;
    }
    // The value is stored after its separator has been checked, including when the input ends
    // right after the digits.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // The pieces after the "::" are moved to the end. For example, "1::2" reads as [1,2,0,...] with
  // compress 1 and piece_index 2; one swap exchanges address[7] and address[1], giving
  // [1,0,0,0,0,0,0,2].
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::", there must be exactly eight pieces.
    return failure;
  }
  return "[" + serialize_ipv6(address) + "]";
}

// The IPv4 number parser. Values are capped well above 2^32: anything that large fails anyway,
// and the cap keeps a long run of digits from overflowing.
struct Ipv4Number {
  std::uint64_t value;
  bool ok;
};
// A "0x" or "0X" prefix selects hex and a leading '0' selects octal. For example, "010" is 8, and
// "0x" alone gives 0 and succeeds.
Ipv4Number parse_ipv4_number(std::string_view input) {
  if (input.empty()) return {0, false};
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return {0, true};
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char ch : input) {
    const char32_t c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16 && is_ascii_hex(c))
      digit = static_cast<unsigned>(hex_value(c));
    else if (radix == 10 && is_ascii_digit(c))
      digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      digit = c - '0';
    else
      return {0, false};
    value = value * radix + digit;
    // The value stays at kCap once it reaches it, so a long run of digits ends at 2^40 instead of
    // wrapping.
    if (value > kCap) value = kCap;
  }
  return {value, true};
}

// Empty parts are kept. For example, "a..b" gives ["a","","b"], and "" gives [""], so parts is
// never empty.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// One trailing dot is ignored. For example, "1.2.3.4." is true, "foo.0x10" is true because of the
// hex form, and "example.com" is false.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).ok;
}

std::expected<std::string, std::string> parse_ipv4(std::string_view input) {
  const std::unexpected<std::string> failure{"invalid IPv4 address"};
  auto parts = split_on_dots(input);
  // One trailing empty part is dropped, so "1.2.3.4." has four numbers.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return failure;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto result = parse_ipv4_number(part);
    if (!result.ok) return failure;
    numbers.push_back(result.value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return failure;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return failure;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return serialize_ipv4(static_cast<std::uint32_t>(ipv4));
}

// Forbidden code points are rejected first. The UTF-8 bytes are then encoded one by one, so C0
// controls and every byte of 0x80 or above become %XX.
std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
  for (const char ch : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch)))
      return std::unexpected<std::string>("invalid host character");
  }
  std::string out;
  out.reserve(input.size());
  for (const char ch : input)
    append_percent_encoded_byte(out, static_cast<unsigned char>(ch), EncodeSet::c0_control);
  return out;
}

// The state machine. `override_state` is null for a plain parse.
std::expected<void, std::string> run_parser(const std::u32string& input, const Url* base, Url& url,
                                            const std::optional<State> override_state) {
  // With an override, only one component of the existing url is parsed. Several states then return
  // early instead of running to the end.
  const bool has_override = override_state.has_value();
  State state = has_override ? *override_state : State::scheme_start;
  std::string buffer;          // UTF-8; holds raw code points except in the path state
  // buffer holds UTF-8 while p counts code points, so the rewind in the authority state needs this
  // separate count.
  std::size_t buffer_cps = 0;  // code points in `buffer`, for the authority state's rewind
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t p = 0;

  // The loop adds 1 to p at its end. So "--p" hands the current code point to the next state, and
  // p = -1 restarts the input at 0.
  auto at = [&](std::ptrdiff_t i) -> char32_t {
    return (i >= 0 && i < n) ? input[static_cast<std::size_t>(i)] : kEof;
  };
  auto remaining_starts_with = [&](char32_t a) { return at(p + 1) == a; };
  auto fail = [](const char* what) { return std::unexpected<std::string>(what); };

  for (;;) {
    const char32_t c = at(p);
    const bool special = is_special_scheme(url.scheme);
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          append_utf8(buffer, ascii_lower(c));
          state = State::scheme;
        } else if (!has_override) {
          state = State::no_scheme;
          --p;
        } else {
          return fail("invalid scheme");
        }
        break;

      case State::scheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          append_utf8(buffer, ascii_lower(c));
        } else if (c == ':') {
          if (has_override) {
            const bool buffer_special = is_special_scheme(buffer);
            // An override cannot switch between special and non-special schemes. The url is then
            // left unchanged and the call still succeeds.
            if (special && !buffer_special) return {};
            if (!special && buffer_special) return {};
            if ((url.has_credentials() || url.port) && buffer == "file") return {};
            if (url.scheme == "file" && url.host && url.host->empty()) return {};
          }
          url.scheme = buffer;
          if (has_override) {
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return {};
          }
          buffer.clear();
          if (url.scheme == "file") {
            state = State::file;
          } else if (is_special_scheme(url.scheme) && base && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (is_special_scheme(url.scheme)) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state = State::path_or_authority;
            ++p;
          } else {
            // A non-special scheme not followed by "/" gets an opaque path, for example
            // "mailto:x".
            url.path.assign(1, std::string{});
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else if (!has_override) {
          buffer.clear();
          state = State::no_scheme;
          // The text read so far was not a scheme. For example, "foo/bar" is reread from its start
          // as a relative URL.
          p = -1;  // start over from the first code point
        } else {
          return fail("invalid scheme");
        }
        break;

      case State::no_scheme:
        if (base == nullptr) return fail("relative URL without a base");
        if (base->opaque_path && c != '#')
          return fail("relative URL against a base with an opaque path");
        // A base with an opaque path accepts only a fragment, which keeps the base's path and
        // query.
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment.emplace();
          state = State::fragment;
        } else if (base->scheme != "file") {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative: {
        // base is non-null here: both the no_scheme and special_relative_or_authority states reach
        // this state only when a base exists.
        url.scheme = base->scheme;
        const bool now_special = is_special_scheme(url.scheme);
        if (c == '/') {
          state = State::relative_slash;
        } else if (now_special && c == '\\') {
          state = State::relative_slash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --p;
          }
        }
        break;
      }

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        // The buffer holds userinfo once an '@' is seen. Each earlier '@' becomes "%40"; for
        // example, "a@b@host" gives the username "a%40b".
        if (c == '@') {
          // Instead of prepending "%40" to the buffer, append it to the component the buffer's
          // first code points go to: the same result without rewriting the buffer.
          if (at_sign_seen) (password_token_seen ? url.password : url.username) += "%40";
          at_sign_seen = true;
          for (const char ch : buffer) {
            const auto byte = static_cast<unsigned char>(ch);
            // Only the first ':' separates the username from the password. Later colons are
            // encoded into the password, because ':' is in the userinfo set.
            if (byte == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded_byte(password_token_seen ? url.password : url.username, byte,
                                        EncodeSet::userinfo);
          }
          buffer.clear();
          buffer_cps = 0;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("empty host");
          // The rewind covers the buffer's code points plus one, so the host state rereads from
          // the authority's start. For example, at the '/' of "h:80/", p goes back 5 and the loop
          // step lands on 'h'.
          p -= static_cast<std::ptrdiff_t>(buffer_cps) + 1;
          buffer.clear();
          buffer_cps = 0;
          state = State::host;
        } else {
          append_utf8(buffer, c);
          ++buffer_cps;
        }
        break;

      case State::host:
      case State::hostname:
        if (has_override && url.scheme == "file") {
          --p;
          state = State::file_host;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("empty host");
          if (has_override && *override_state == State::hostname)
            return fail("unexpected port in a host name");
          // Only non-special schemes get opaque host parsing.
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return fail("empty host");
          if (has_override && buffer.empty() && (url.has_credentials() || url.port))
            return fail("empty host");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
          if (has_override) return {};
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          append_utf8(buffer, c);
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   has_override) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // The range check inside the loop keeps the sum from growing further. "65536" fails,
              // and "0080" gives 80.
              if (port > 65535) return fail("port number out of range");
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (value == default_port(url.scheme))
              url.port.reset();
            else
              url.port = value;
            buffer.clear();
            if (has_override) return {};
          }
          // In override mode, input with no digits fails.
          if (has_override) return fail("invalid port number");
          state = State::path_start;
          --p;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::file:
        url.scheme = "file";
        // A file URL always has a host, empty until one is parsed.
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            // A drive letter replaces the base path instead of shortening it.
            if (!starts_with_windows_drive_letter(input, static_cast<std::size_t>(p)))
              shorten_path(url);
            else
              url.path.clear();
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            // A path starting with "/" keeps the base's drive letter, unless the input brings its
            // own.
            if (!starts_with_windows_drive_letter(input, static_cast<std::size_t>(p)) &&
                !base->path.empty() && is_normalized_windows_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!has_override && is_windows_drive_letter(buffer)) {
            // The buffer is kept: the path state takes it as the first segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host.emplace();
            if (has_override) return {};
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::unexpected(std::move(host.error()));
            // "localhost" becomes the empty host.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            if (has_override) return {};
            buffer.clear();
            state = State::path_start;
          }
        } else {
          append_utf8(buffer, c);
        }
        break;

      case State::path_start:
        // For special schemes, one leading '/' or '\' is consumed here; any other code point is
        // handed to the path state.
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override && c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (!has_override && c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        } else if (has_override && !url.host) {
          // An override with no host adds one empty segment at the end.
          url.path.emplace_back();
        }
        break;

      case State::path: {
        // A backslash is a separator only for special schemes.
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
          // ".." removes the last segment. At the end of the input it also adds an empty one, so
          // "/a/b/.." becomes "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // The first segment of a file path, such as "C|", is normalized to "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          }
          if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          append_percent_encoded(buffer, c, EncodeSet::path);
        }
        break;
      }

      case State::opaque_path:
        if (url.path.empty()) url.path.emplace_back();
        url.opaque_path = true;
        if (c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c == ' ') {
          // A space right before '?' or '#' is encoded, so the path does not end in a bare space
          // when a query or fragment follows.
          const char32_t next = at(p + 1);
          url.path[0] += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(url.path[0], c, EncodeSet::c0_control);
        }
        break;

      case State::query:
        // UTF-8 is the only encoding here, so each code point can be encoded as it comes
        // instead of collecting a buffer first.
        if (!url.query) url.query.emplace();
        // With an override, '#' is query text and only the end of the input ends the query.
        if ((!has_override && c == '#') || c == kEof) {
          if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          append_percent_encoded(*url.query, c,
                                 special ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        if (!url.fragment) url.fragment.emplace();
        // The fragment runs to the end of the input; no code point ends it early.
        if (c != kEof) append_percent_encoded(*url.fragment, c, EncodeSet::fragment);
        break;
    }
    // The kEof step at p == n is processed once, then the loop ends.
    if (p >= n) break;
    ++p;
  }
  return {};
}

// Kept code points are compacted in place, then the string is trimmed to their count.
std::u32string remove_tab_and_newline(std::u32string in) {
  std::size_t out = 0;
  for (const char32_t c : in) {
    if (c != '\t' && c != '\n' && c != '\r') in[out++] = c;
  }
  in.resize(out);
  return in;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "file" is special but has no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Brackets mean IPv6. Otherwise a host is either opaque or a domain that is percent-decoded,
// converted by domain_to_ascii and, when it ends in a number, read as IPv4.
std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']')
      return std::unexpected<std::string>("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::unexpected<std::string>("empty host");

  const std::string decoded = percent_decode(input);
  if (!is_valid_utf8(decoded)) {
    // Decoding would give U+FFFD, which "domain to ASCII" never accepts.
    return std::unexpected<std::string>("invalid international domain name");
  }
  auto ascii_domain = domain_to_ascii(decoded, false);
  if (!ascii_domain) return ascii_domain;
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  return ascii_domain;
}

std::expected<Url, std::string> parse(std::string_view input, const Url* base) {
  // Everything at or below 0x20 is trimmed from both ends, which covers the C0 controls and the
  // space.
  std::u32string code_points = utf8_to_code_points(input);
  // Strip leading and trailing C0 controls and spaces.
  std::size_t begin = 0, end = code_points.size();
  while (begin < end && code_points[begin] <= 0x20) ++begin;
  while (end > begin && code_points[end - 1] <= 0x20) --end;
  code_points = remove_tab_and_newline(code_points.substr(begin, end - begin));
  Url url;
  auto result = run_parser(code_points, base, url, std::nullopt);
  if (!result) return std::unexpected(std::move(result.error()));
  return url;
}

std::expected<void, std::string> parse_with_override(std::string_view input, Url& url,
                                                     State state_override) {
  // Unlike parse, no leading or trailing controls or spaces are stripped here.
  const std::u32string code_points = remove_tab_and_newline(utf8_to_code_points(input));
  return run_parser(code_points, nullptr, url, state_override);
}

// ---- the URL record's accessors and the serializer ----

bool Url::is_special() const {
  return is_special_scheme(scheme);
}
bool Url::has_credentials() const {
  return !username.empty() || !password.empty();
}

std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string{} : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  // Without a host, a path starting with an empty segment would serialize as "//", which would
  // read back as an authority. For example, the path ["","x"] gives ":/.//x".
  if (!host && !opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  out += pathname();
  if (query) out += "?" + *query;
  if (!exclude_fragment && fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL has the origin of the URL in its path, but only for http, https or file;
    // otherwise the origin is "null".
    auto path_url = parse(pathname());
    if (path_url &&
        (path_url->scheme == "http" || path_url->scheme == "https" || path_url->scheme == "file"))
      return path_url->origin();
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    // These schemes are special, so the parser gives them a host.
    std::string out = scheme + "://" + host.value_or("");
    if (port) out += ":" + std::to_string(*port);
    return out;
  }
  // "file" and every other scheme: an opaque origin, which serializes as "null".
  return "null";
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const {
  return host.value_or("");
}

std::string Url::port_string() const {
  return port ? std::to_string(*port) : std::string{};
}

std::string Url::search() const {
  // An empty query gives the same "" as no query at all.
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

}  // namespace tavro::url
