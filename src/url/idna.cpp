// "domain to ASCII" (the URL Standard's domain parser) through ICU's UTS #46.
//
// The URL Standard asks for UTS #46 ToASCII with CheckHyphens=beStrict, CheckBidi=true,
// CheckJoiners=true, UseSTD3ASCIIRules=beStrict, Transitional_Processing=false,
// VerifyDnsLength=beStrict and IgnoreInvalidPunycode=false. ICU is opened once, nontransitional,
// with CheckBidi and CheckJoiners. ICU has no switch for CheckHyphens or VerifyDnsLength: it
// always reports them, and their error bits are ignored when not strict.
//
// Mended here, because ICU 72 (Debian 12, Unicode 15.0) lacks it:
//  - mapping table entries that UTS #46 changed after Unicode 15.0 (newer_table_mapping); not
//    mended: U+1806, valid now, which ICU 72 refuses, and characters assigned after 15.0;
//  - UseSTD3ASCIIRules as UTS #46 defines it since Unicode 15.1: it restricts the ASCII code points
//    of the labels and nothing else (ICU 72's option also refuses U+2260, U+226E and U+226F), so
//    ICU runs without it and strict mode checks the ASCII result itself;
//  - with CheckHyphens=false a label still must not begin with "xn--" once decoded; ICU reports
//    that only as a hyphen error, which is ignored then;
//  - ICU's Punycode encoder refuses labels of more than 1000 code points (U_INPUT_TOO_LONG_ERROR),
//    while the URL Standard sets no length limit when not strict: such names are mapped and
//    validated by ICU's ToUnicode and encoded by punycode_encode below.

#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "url/url_internal.hpp"

namespace tavro::url {

namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ---- ICU ----

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's UTS #46 instance, shared by all threads (its conversions are const).
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// The error bits that stand for CheckHyphens and VerifyDnsLength, off when not strict.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

using IcuNameConversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t,
                                      UIDNAInfo*, UErrorCode*);

struct IcuResult {
  std::string name;
  std::uint32_t errors = 0;
  UErrorCode status = U_ZERO_ERROR;
};

// Runs one of ICU's UTF-8 name conversions, growing the output once when it does not fit.
IcuResult run_icu(IcuNameConversion convert, std::string_view input) {
  IcuResult result;
  const UIDNA* idna = uts46();
  if (idna == nullptr || input.size() > INT32_MAX / 4) {
    result.status = U_ILLEGAL_ARGUMENT_ERROR;
    return result;
  }
  result.name.resize(input.size() + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    result.status = U_ZERO_ERROR;
    const int32_t length =
        convert(idna, input.data(), static_cast<int32_t>(input.size()), result.name.data(),
                static_cast<int32_t>(result.name.size()), &info, &result.status);
    if (result.status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      result.name.resize(static_cast<std::size_t>(length));
      continue;
    }
    result.name.resize(U_SUCCESS(result.status) ? static_cast<std::size_t>(length) : 0);
    result.errors = info.errors;
    break;
  }
  return result;
}

// ---- what ICU 72 lacks ----

// Entries of the UTS #46 mapping table that changed after Unicode 15.0, ICU 72's version: code
// points now mapped where ICU 72 disallows them or maps them otherwise, and default-ignorable code
// points now ignored. Returns the code point itself when nothing changed and nullopt when it is
// ignored (not 0: U+0000 is a code point like any other here, and must reach the checks after).
std::optional<char32_t> newer_table_mapping(char32_t c) {
  if (c >= 0x10A0 && c <= 0x10C5) return c - 0x10A0 + 0x2D00;  // Georgian capitals
  switch (c) {
    case 0x1E9E:
      return 0xDF;  // capital sharp s maps to U+00DF, no longer to "ss"
    case 0x04C0:
      return 0x04CF;
    case 0x2132:
      return 0x214E;
    case 0x2183:
      return 0x2184;
    case 0x2F868:
      return 0x36FC;  // CJK compatibility ideographs with corrected mappings
    case 0x2F874:
      return 0x5F53;
    case 0x2F91F:
      return 0x243AB;
    case 0x2F95F:
      return 0x7AEE;
    case 0x2F9BF:
      return 0x45D7;
    case 0x115F:
    case 0x1160:
    case 0x3164:
    case 0xFFA0:  // Hangul fillers
    case 0x17B4:
    case 0x17B5:
    case 0x180E:
      return std::nullopt;
    default:
      break;
  }
  if ((c >= 0x2061 && c <= 0x2063) || (c >= 0x206A && c <= 0x206F) ||
      (c >= 0x1D173 && c <= 0x1D17A))
    return std::nullopt;
  return c;
}

std::string apply_newer_table(std::string_view domain) {
  if (is_ascii(domain)) return std::string(domain);
  std::string out;
  out.reserve(domain.size());
  for (const char32_t c : utf8_to_code_points(domain)) {
    if (const auto mapped = newer_table_mapping(c)) append_utf8(out, *mapped);
  }
  return out;
}

// Whether a label of a Unicode domain name begins with "xn--" (forbidden when CheckHyphens is
// false: such a label would read as Punycode).
bool has_label_beginning_xn(std::string_view unicode_name) {
  std::size_t start = 0;
  for (;;) {
    if (unicode_name.substr(start, 4) == "xn--") return true;
    const std::size_t dot = unicode_name.find('.', start);
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

// ---- Punycode encoding (RFC 3492), for labels beyond ICU's limit ----

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700,
                        kInitialBias = 72, kInitialN = 128;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// Counts, over label positions, the code points already handled. The textbook loop rescans the
// whole label for every distinct code point, which is quadratic on the long labels that come here.
class PositionCounter {
 public:
  explicit PositionCounter(std::size_t size) : tree_(size + 1, 0) {}
  void add(std::size_t position) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
  }
  // Sum over positions [0, end).
  std::uint32_t prefix(std::size_t end) const {
    std::uint32_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

 private:
  std::vector<std::uint32_t> tree_;
};

// Fails when the label overflows Punycode's 32-bit arithmetic.
std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  const std::size_t length = input.size();
  PositionCounter smaller(length);  // positions whose code point is below the current one
  std::vector<std::pair<char32_t, std::uint32_t>> extended;  // (code point, position)
  for (std::size_t j = 0; j < length; ++j) {
    if (input[j] < 0x80) {
      output += static_cast<char>(input[j]);
      smaller.add(j);
    } else {
      extended.emplace_back(input[j], static_cast<std::uint32_t>(j));
    }
  }
  std::sort(extended.begin(), extended.end());
  const auto basic = static_cast<std::uint32_t>(output.size());
  std::uint32_t h = basic;
  if (basic > 0) output += '-';
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  auto add = [&delta](std::uint64_t amount) {
    if (amount > 0xFFFFFFFFu - delta) return false;
    delta += static_cast<std::uint32_t>(amount);
    return true;
  };
  std::size_t k = 0;
  while (k < extended.size()) {
    const char32_t m = extended[k].first;
    if (!add(static_cast<std::uint64_t>(m - n) * (h + 1))) return std::nullopt;
    n = m;
    std::size_t previous = 0;  // counting resumes here
    std::size_t group_end = k;
    while (group_end < extended.size() && extended[group_end].first == m) ++group_end;
    for (std::size_t g = k; g < group_end; ++g) {
      const std::size_t position = extended[g].second;
      if (!add(smaller.prefix(position) - smaller.prefix(previous))) return std::nullopt;
      previous = position + 1;
      std::uint32_t q = delta;
      for (std::uint32_t kk = kBase;; kk += kBase) {
        const std::uint32_t t = kk <= bias ? kTmin : (kk >= bias + kTmax ? kTmax : kk - bias);
        if (q < t) break;
        output += encode_digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      output += encode_digit(q);
      bias = adapt(delta, h + 1, h == basic);
      delta = 0;
      ++h;
    }
    if (!add(smaller.prefix(length) - smaller.prefix(previous))) return std::nullopt;
    for (std::size_t g = k; g < group_end; ++g) smaller.add(extended[g].second);
    k = group_end;
    if (!add(1)) return std::nullopt;
    ++n;
  }
  return output;
}

// ToASCII's last step on ICU's ToUnicode result: non-ASCII labels become "xn--" labels.
std::optional<std::string> encode_labels(std::string_view unicode_name) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = unicode_name.find('.', start);
    const std::string_view label = unicode_name.substr(start, dot - start);
    if (is_ascii(label)) {
      out += label;
    } else {
      auto encoded = punycode_encode(utf8_to_code_points(label));
      if (!encoded) return std::nullopt;
      out += "xn--" + *encoded;
    }
    if (dot == std::string_view::npos) return out;
    out += '.';
    start = dot + 1;
  }
}

// ---- ToASCII ----

// UTS #46 ToASCII with the URL Standard's parameters. Returns nullopt when an error was recorded.
std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  const std::string input = apply_newer_table(domain);
  const std::uint32_t ignored = be_strict ? 0 : kHyphenErrors | kDnsLengthErrors;
  IcuResult ascii = run_icu(uidna_nameToASCII_UTF8, input);
  std::optional<IcuResult> unicode;  // ToUnicode's result, run only when needed
  if (ascii.status == U_INPUT_TOO_LONG_ERROR && !be_strict) {
    unicode = run_icu(uidna_nameToUnicodeUTF8, input);
    if (U_FAILURE(unicode->status) || (unicode->errors & ~ignored) != 0) return std::nullopt;
    auto encoded = encode_labels(unicode->name);
    if (!encoded) return std::nullopt;
    ascii = {std::move(*encoded), unicode->errors, U_ZERO_ERROR};
  }
  if (U_FAILURE(ascii.status) || (ascii.errors & ~ignored) != 0) return std::nullopt;

  if (!be_strict && (ascii.errors & UIDNA_ERROR_HYPHEN_3_4) != 0) {
    if (!unicode) unicode = run_icu(uidna_nameToUnicodeUTF8, input);
    if (U_FAILURE(unicode->status) || has_label_beginning_xn(unicode->name)) return std::nullopt;
  }
  if (be_strict) {
    // UseSTD3ASCIIRules: ASCII code points of labels are lowercase letters, digits and hyphens.
    // Punycode copies them unchanged, so the ASCII result shows them all.
    const bool std3 = std::all_of(ascii.name.begin(), ascii.name.end(), [](char c) {
      return c == '.' || c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!std3) return std::nullopt;
  }
  return std::move(ascii.name);
}

bool is_forbidden_domain_code_point(unsigned char c) {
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
    case '%':
    case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::unexpected<std::string> idn_failure{"invalid international domain name"};
  if (be_strict) {
    auto strict = uts46_to_ascii(domain, true);
    if (!strict) return idn_failure;
    return *strict;
  }
  std::string result;
  if (is_ascii(domain)) {
    // ASCII input is only lowercased, whatever ToASCII would say (web compatibility).
    result.reserve(domain.size());
    for (const char c : domain) result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
  } else {
    auto ascii = uts46_to_ascii(domain, false);
    if (!ascii) return idn_failure;
    result = std::move(*ascii);
  }
  if (result.empty()) return std::unexpected<std::string>("empty host");
  // A forbidden code point that came through ToASCII (UseSTD3ASCIIRules is off) fails here: a
  // percent-decoded NUL beside non-ASCII text, for one.
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return std::unexpected<std::string>("invalid domain character");
  }
  return result;
}

}  // namespace tavro::url
