// "domain to ASCII" (the URL Standard's domain parser) on top of libidn2.
//
// The URL Standard asks for UTS #46 ToASCII with CheckHyphens=beStrict, CheckBidi=true,
// CheckJoiners=true, UseSTD3ASCIIRules=beStrict, Transitional_Processing=false,
// VerifyDnsLength=beStrict and IgnoreInvalidPunycode=false. libidn2 implements IDNA2008 with
// UTS #46 as a preprocessing step, which differs in several ways, so libidn2 is only used for what
// it does the UTS #46 way, the mapping table and NFC, and the rest is done here:
//  - libidn2's non-transitional lookup also applies IDNA2008's own code point rules, which reject
//    symbols (U+2665, U+2615, ...) that UTS #46 accepts. Its transitional lookup maps without
//    them, so it is the one used, with the four deviation characters (U+00DF, U+03C2, U+200C,
//    U+200D) swapped for stand-ins first, so that they survive as non-transitional processing
//    keeps them.
//  - libidn2 always checks hyphens (leading, trailing, "--" in the third and fourth position);
//    hyphens are swapped for a stand-in too, and CheckHyphens is applied here only when strict.
//  - libidn2 always enforces DNS lengths (63 per label, 255 per name); labels are passed one at a
//    time, and long labels in pieces cut where no normalization can cross the cut.
//  - libidn2 checks the Bidi rule per label; UTS #46 applies it to every label of a domain name
//    once any label is right-to-left. CheckJoiners and the leading-combining-mark rule are done
//    here too, from ICU's character properties.
//  - libidn2's mapping table is from an older Unicode version; the entries that changed since are
//    applied here first (newer_table_mapping).
//  - "xn--" labels are decoded and validated here (Punycode is implemented below), so that invalid
//    Punycode is an error (IgnoreInvalidPunycode=false) and the decoded label must itself be valid.

#include <idn2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "url/url_internal.hpp"

namespace tavro::url {

namespace {

constexpr char32_t kZwnj = 0x200C;
constexpr char32_t kZwj = 0x200D;

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (const char32_t c : s) append_utf8(out, c);
  return out;
}

// ---- Punycode (RFC 3492) ----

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

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// A Fenwick tree over positions: Punycode's textbook loops are quadratic on long labels (every
// distinct code point rescans the label; every decoded code point is inserted into the middle), and
// labels have no length limit here, so both directions count positions with this instead.
class PositionCounter {
 public:
  explicit PositionCounter(std::size_t size) : tree_(size + 1, 0) {}
  void add(std::size_t position, int amount) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += amount;
  }
  // Sum over positions [0, end).
  std::uint32_t prefix(std::size_t end) const {
    std::int64_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return static_cast<std::uint32_t>(sum);
  }
  // The position holding the k-th (0-based) unit, when every position holds 0 or 1.
  std::size_t find(std::uint32_t k) const {
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (position + step < tree_.size() && static_cast<std::uint32_t>(tree_[position + step]) <= k) {
        position += step;
        k -= static_cast<std::uint32_t>(tree_[position]);
      }
    }
    return position;  // tree index position+1 holds it, i.e. position `position`
  }

 private:
  std::vector<int> tree_;
};

std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  const std::size_t length = input.size();
  PositionCounter smaller(length);  // positions whose code point is below the current one
  std::vector<std::pair<char32_t, std::uint32_t>> extended;  // (code point, position)
  for (std::size_t j = 0; j < length; ++j) {
    if (input[j] < 0x80) {
      output += static_cast<char>(input[j]);
      smaller.add(j, 1);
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
    for (std::size_t g = k; g < group_end; ++g) smaller.add(extended[g].second, 1);
    k = group_end;
    if (!add(1)) return std::nullopt;
    ++n;
  }
  return output;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  // Decoding yields a sequence of insertions (index, code point); the final position of each is
  // found afterwards, from the last insertion back, as the index-th still free slot.
  std::vector<std::pair<std::uint32_t, char32_t>> insertions;
  const std::size_t delimiter = input.rfind('-');
  std::size_t pos = 0;
  if (delimiter != std::string_view::npos) {
    for (std::size_t i = 0; i < delimiter; ++i) {
      const auto c = static_cast<unsigned char>(input[i]);
      if (c >= 0x80) return std::nullopt;
      insertions.emplace_back(static_cast<std::uint32_t>(i), c);
    }
    pos = delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (pos < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return std::nullopt;
      const char c = input[pos++];
      std::uint32_t digit;
      if (c >= 'a' && c <= 'z')
        digit = static_cast<std::uint32_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z')
        digit = static_cast<std::uint32_t>(c - 'A');
      else if (c >= '0' && c <= '9')
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      else
        return std::nullopt;
      if (digit > (0xFFFFFFFFu - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      if (w > 0xFFFFFFFFu / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(insertions.size() + 1);
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > 0xFFFFFFFFu - n) return std::nullopt;
    n += i / count;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    insertions.emplace_back(i, static_cast<char32_t>(n));
    ++i;
  }
  const std::size_t length = insertions.size();
  std::u32string output(length, 0);
  PositionCounter free_slots(length);
  for (std::size_t s = 0; s < length; ++s) free_slots.add(s, 1);
  for (std::size_t k = length; k-- > 0;) {
    const std::size_t slot = free_slots.find(insertions[k].first);
    output[slot] = insertions[k].second;
    free_slots.add(slot, -1);
  }
  return output;
}

// ---- mapping through libidn2 ----

// Stand-ins: Yi syllables are valid, map to themselves, never combine with their neighbours,
// and no other code point maps to them.
struct StandIns {
  std::vector<std::pair<char32_t, char32_t>> pairs;  // original -> stand-in

  explicit StandIns(std::u32string_view label) {
    constexpr char32_t kFirst = 0xA000, kLast = 0xA48C;  // the Yi syllables
    std::vector<bool> used(kLast - kFirst + 1, false);
    for (const char32_t c : label) {
      if (c >= kFirst && c <= kLast) used[c - kFirst] = true;
    }
    char32_t next = kFirst;
    auto pick = [&]() {
      while (next < kLast && used[next - kFirst]) ++next;
      return next++;
    };
    for (const char32_t original : {char32_t{0xDF}, char32_t{0x3C2}, kZwnj, kZwj, char32_t{'-'}})
      pairs.emplace_back(original, pick());
  }
  char32_t protect(char32_t c) const {
    // U+FE63 and U+FF0D map to a hyphen-minus; they are hyphens for libidn2's checks too.
    if (c == 0xFE63 || c == 0xFF0D) c = '-';
    for (const auto& [original, stand_in] : pairs) {
      if (c == original) return stand_in;
    }
    return c;
  }
  char32_t restore(char32_t c) const {
    for (const auto& [original, stand_in] : pairs) {
      if (c == stand_in) return original;
    }
    return c;
  }
};

// Whether a cut just before `c` is safe: no normalization or mapping ever joins `c` with what
// precedes it.
bool safe_cut_before(char32_t c, const StandIns& stand_ins) {
  if (c < 0x80) return true;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xAC00 && c <= 0xD7A3))
    return true;
  return std::any_of(stand_ins.pairs.begin(), stand_ins.pairs.end(),
                     [c](const auto& p) { return p.second == c; });
}

enum class MapStatus { ok, error, too_long };

// Maps one piece (no label separators) with libidn2's UTS #46 table and NFC.
MapStatus map_piece(std::u32string_view piece, std::u32string& out) {
  if (is_ascii(piece)) {
    for (const char32_t c : piece) out += (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    return MapStatus::ok;
  }
  const std::string utf8 = to_utf8(piece);
  char* result = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()),
                                reinterpret_cast<uint8_t**>(&result),
                                IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP);
  if (rc != IDN2_OK) {
    if (rc == IDN2_PUNYCODE_BIG_OUTPUT || rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN)
      return MapStatus::too_long;
    return MapStatus::error;
  }
  const std::string ascii(result);
  idn2_free(result);
  // The result is ASCII labels; the "xn--" ones hold what the mapping produced.
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = ascii.find('.', start);
    const std::string_view label =
        std::string_view(ascii).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.size() >= 4 && label.substr(0, 4) == "xn--") {
      auto decoded = punycode_decode(label.substr(4));
      if (!decoded) return MapStatus::error;
      out += *decoded;
    } else {
      for (const char ch : label) out += static_cast<unsigned char>(ch);
    }
    if (dot == std::string::npos) break;
    out += '.';
    start = dot + 1;
  }
  return MapStatus::ok;
}

// Entries of the UTS #46 mapping table that changed after the Unicode version libidn2's table
// was made from (UTS #46 for Unicode 15.1 and 16.0): code points that are now mapped where the
// older table disallowed them or mapped them otherwise, and default-ignorable code points that are
// now ignored. Returns the code point itself when nothing changed and 0 when it is now ignored.
char32_t newer_table_mapping(char32_t c) {
  if (c >= 0x10A0 && c <= 0x10C5) return c - 0x10A0 + 0x2D00;  // Georgian capitals
  switch (c) {
    case 0x10C7: return 0x2D27;
    case 0x10CD: return 0x2D2D;
    case 0x1E9E: return 0xDF;     // capital sharp s now maps to U+00DF, not "ss"
    case 0x04C0: return 0x04CF;
    case 0x2132: return 0x214E;
    case 0x2183: return 0x2184;
    case 0x2F868: return 0x36FC;  // CJK compatibility ideographs with corrected mappings
    case 0x2F874: return 0x5F53;
    case 0x2F91F: return 0x243AB;
    case 0x2F95F: return 0x7AEE;
    case 0x2F9BF: return 0x45D7;
    case 0x115F: case 0x1160: case 0x3164: case 0xFFA0:  // Hangul fillers
    case 0x17B4: case 0x17B5: case 0x180E:
      return 0;
    default:
      break;
  }
  if ((c >= 0x206A && c <= 0x206F) || (c >= 0x1D173 && c <= 0x1D17A)) return 0;
  return c;
}

// Maps a label; long labels go to libidn2 in pieces, cut only at safe places.
bool map_label(std::u32string_view original, std::u32string& out) {
  std::u32string label;
  label.reserve(original.size());
  for (const char32_t c : original) {
    if (const char32_t m = newer_table_mapping(c); m != 0) label += m;
  }
  if (label.empty()) return true;
  const StandIns stand_ins(label);
  std::u32string protected_label;
  protected_label.reserve(label.size());
  for (const char32_t c : label) protected_label += stand_ins.protect(c);

  // Pieces between safe cuts.
  std::vector<std::u32string_view> pieces;
  const std::u32string_view whole(protected_label);
  std::size_t start = 0;
  for (std::size_t i = 1; i <= whole.size(); ++i) {
    if (i == whole.size() || safe_cut_before(whole[i], stand_ins)) {
      pieces.push_back(whole.substr(start, i - start));
      start = i;
    }
  }

  std::u32string mapped;
  constexpr std::size_t kChunk = 16;
  std::size_t p = 0;
  while (p < pieces.size()) {
    // Try a run of pieces of up to kChunk code points; on a length failure fall back to one piece.
    std::size_t q = p, length = 0;
    while (q < pieces.size() && (q == p || length + pieces[q].size() <= kChunk)) length += pieces[q++].size();
    const std::u32string_view run(pieces[p].data(), length);
    const std::size_t before = mapped.size();
    MapStatus status = map_piece(run, mapped);
    if (status == MapStatus::too_long && q - p > 1) {
      mapped.resize(before);
      q = p + 1;
      status = map_piece(pieces[p], mapped);
    }
    if (status != MapStatus::ok) return false;
    p = q;
  }
  for (const char32_t c : mapped) out += stand_ins.restore(c);
  return true;
}

// ---- validity ----

bool is_mark(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool is_virama(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)) == 9; }

int joining_type(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
}

// The CONTEXTJ rules of RFC 5892, Appendix A.1 and A.2.
bool joiners_ok(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != kZwnj && label[i] != kZwj) continue;
    if (i > 0 && is_virama(label[i - 1])) continue;
    if (label[i] == kZwj) return false;
    // ZWNJ: (L|D) T* ZWNJ T* (R|D)
    std::size_t j = i;
    bool before = false;
    while (j > 0) {
      const int jt = joining_type(label[--j]);
      if (jt == U_JT_TRANSPARENT) continue;
      before = jt == U_JT_LEFT_JOINING || jt == U_JT_DUAL_JOINING;
      break;
    }
    bool after = false;
    for (std::size_t k = i + 1; k < label.size(); ++k) {
      const int jt = joining_type(label[k]);
      if (jt == U_JT_TRANSPARENT) continue;
      after = jt == U_JT_RIGHT_JOINING || jt == U_JT_DUAL_JOINING;
      break;
    }
    if (!before || !after) return false;
  }
  return true;
}

UCharDirection bidi_class(char32_t c) { return u_charDirection(static_cast<UChar32>(c)); }

bool is_rtl_label(std::u32string_view label) {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    const auto d = bidi_class(c);
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
  });
}

// The Bidi rule of RFC 5893, Section 2.
bool bidi_rule_ok(std::u32string_view label) {
  if (label.empty()) return true;
  const auto first = bidi_class(label.front());
  std::size_t last = label.size();
  while (last > 0 && bidi_class(label[last - 1]) == U_DIR_NON_SPACING_MARK) --last;
  if (last == 0) return false;
  const auto end = bidi_class(label[last - 1]);
  if (first == U_RIGHT_TO_LEFT || first == U_RIGHT_TO_LEFT_ARABIC) {
    bool en = false, an = false;
    for (const char32_t c : label) {
      switch (bidi_class(c)) {
        case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_EUROPEAN_NUMBER_SEPARATOR:
        case U_COMMON_NUMBER_SEPARATOR: case U_EUROPEAN_NUMBER_TERMINATOR: case U_OTHER_NEUTRAL:
        case U_BOUNDARY_NEUTRAL: case U_DIR_NON_SPACING_MARK:
          break;
        case U_EUROPEAN_NUMBER:
          en = true;
          break;
        case U_ARABIC_NUMBER:
          an = true;
          break;
        default:
          return false;
      }
    }
    if (en && an) return false;
    return end == U_RIGHT_TO_LEFT || end == U_RIGHT_TO_LEFT_ARABIC || end == U_EUROPEAN_NUMBER ||
           end == U_ARABIC_NUMBER;
  }
  if (first == U_LEFT_TO_RIGHT) {
    for (const char32_t c : label) {
      switch (bidi_class(c)) {
        case U_LEFT_TO_RIGHT: case U_EUROPEAN_NUMBER: case U_EUROPEAN_NUMBER_SEPARATOR:
        case U_COMMON_NUMBER_SEPARATOR: case U_EUROPEAN_NUMBER_TERMINATOR: case U_OTHER_NEUTRAL:
        case U_BOUNDARY_NEUTRAL: case U_DIR_NON_SPACING_MARK:
          break;
        default:
          return false;
      }
    }
    return end == U_LEFT_TO_RIGHT || end == U_EUROPEAN_NUMBER;
  }
  return false;
}

bool is_label_separator(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// UTS #46 processing and ToASCII. Returns nullopt when an error was recorded.
std::optional<std::string> uts46_to_ascii(std::u32string_view domain, bool be_strict) {
  // Map, label by label (the separators map to U+002E, so splitting first is the same).
  std::u32string mapped;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || is_label_separator(domain[i])) {
      if (!map_label(domain.substr(start, i - start), mapped)) return std::nullopt;
      if (i != domain.size()) mapped += '.';
      start = i + 1;
    }
  }

  // Break into labels, converting "xn--" labels to Unicode.
  struct Label {
    std::u32string unicode;
    bool was_punycode;
  };
  std::vector<Label> labels;
  start = 0;
  for (std::size_t i = 0; i <= mapped.size(); ++i) {
    if (i != mapped.size() && mapped[i] != '.') continue;
    std::u32string label = mapped.substr(start, i - start);
    start = i + 1;
    if (label.size() >= 4 && label.compare(0, 4, U"xn--") == 0) {
      if (!is_ascii(label)) return std::nullopt;
      std::string ascii;
      for (const char32_t c : label) ascii += static_cast<char>(c);
      auto decoded = punycode_decode(std::string_view(ascii).substr(4));
      if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
      // The decoded label must already be mapped and normalized: mapping must not change it.
      std::u32string remapped;
      if (!map_label(*decoded, remapped) || remapped != *decoded) return std::nullopt;
      labels.push_back({std::move(*decoded), true});
    } else {
      labels.push_back({std::move(label), false});
    }
  }

  bool bidi_domain = false;
  for (const auto& label : labels) {
    const auto& u = label.unicode;
    if (u.empty()) continue;
    if (label.was_punycode && u.size() >= 4 && u.compare(0, 4, U"xn--") == 0) return std::nullopt;
    if (u.find('.') != std::u32string::npos) return std::nullopt;
    if (is_mark(u.front())) return std::nullopt;
    if (!joiners_ok(u)) return std::nullopt;
    if (be_strict) {
      if (u.front() == '-' || u.back() == '-') return std::nullopt;
      if (u.size() >= 4 && u[2] == '-' && u[3] == '-') return std::nullopt;
    }
    if (is_rtl_label(u)) bidi_domain = true;
  }
  if (bidi_domain) {
    for (const auto& label : labels) {
      if (!bidi_rule_ok(label.unicode)) return std::nullopt;
    }
  }

  std::string result;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) result += '.';
    const auto& u = labels[i].unicode;
    if (is_ascii(u)) {
      for (const char32_t c : u) result += static_cast<char>(c);
    } else {
      auto encoded = punycode_encode(u);
      if (!encoded) return std::nullopt;
      result += "xn--" + *encoded;
    }
  }

  if (be_strict) {
    // UseSTD3ASCIIRules and VerifyDnsLength.
    for (const char c : result) {
      if (c != '.' && c != '-' && !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9'))
        return std::nullopt;
    }
    std::string_view name(result);
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return std::nullopt;
    std::size_t label_start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (i == name.size() || name[i] == '.') {
        const std::size_t length = i - label_start;
        if (length == 0 || length > 63) return std::nullopt;
        label_start = i + 1;
      }
    }
  }
  return result;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
    case '%': case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::unexpected<std::string> idn_failure{"invalid international domain name"};
  const std::u32string code_points = utf8_to_code_points(domain);
  if (be_strict) {
    auto strict = uts46_to_ascii(code_points, true);
    if (!strict) return idn_failure;
    return *strict;
  }
  std::string result;
  if (is_ascii(code_points)) {
    // ASCII input is only lowercased, whatever ToASCII would say (web compatibility).
    result.reserve(domain.size());
    for (const char c : domain) result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
  } else {
    auto ascii = uts46_to_ascii(code_points, false);
    if (!ascii) return idn_failure;
    result = std::move(*ascii);
  }
  if (result.empty()) return std::unexpected<std::string>("empty host");
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return std::unexpected<std::string>("invalid domain character");
  }
  return result;
}

}  // namespace tavro::url
