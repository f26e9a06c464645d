// Matching one URLPattern component: the built-in matcher for wildcard-only components and the
// translation of custom groups to std::regex. See urlpattern_regex.hpp for the limits.

#include "url/urlpattern_regex.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <regex>
#include <set>
#include <utility>

namespace tavro::url::pattern_detail {

// ---------------------------------------------------------------------------------------------
// Built-in matcher (Pike VM)

namespace {

// mark/progress implement ECMAScript's rule that an iteration of an optional or repeated group
// may not match the empty string: mark records the position where an iteration starts, progress
// kills the thread when the iteration ends at that same position.
enum class Op : std::uint8_t {
  // literal, any and not_delimiter consume one code point; the other operations act without
  // consuming input.
  literal,
  any,
  not_delimiter,
  split,
  jump,
  save,
  mark,
  progress,
  match
};

// Above U+10FFFF, so not_delimiter never rejects a decoded code point when there is no delimiter.
constexpr char32_t kNoDelimiter = 0xFFFFFFFF;

struct Inst {
  Op op;
  char32_t c = 0;     // literal code point, or the delimiter
  std::size_t x = 0;  // jump / split target (preferred), or save slot
  std::size_t y = 0;  // split: other target
};

// The built-in matcher folds case for ASCII letters only.
char32_t ascii_lower(char32_t c) {
  return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
}

// "." does not match line terminators, as in ECMAScript without the dotAll flag.
bool is_line_terminator(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

}  // namespace

// Slots 2g and 2g+1 hold the start and end bytes of group g, followed by one slot per non-empty
// loop.
struct ComponentMatcher::Program {
  std::vector<Inst> code;
  std::size_t slots = 0;
  bool ignore_case = false;
};

namespace {

// Emits Pike VM code with the same shapes as generate_regular_expression; compile() uses it only
// for parts with no custom regexp, so each group value is a segment or full wildcard.
class ProgramBuilder {
 public:
  explicit ProgramBuilder(const Options& options) : options_(options) {
    delimiter_ =
        options.delimiter.empty() ? kNoDelimiter : static_cast<char32_t>(options.delimiter[0]);
  }

  ComponentMatcher::Program build(const std::vector<Part>& parts) {
    // Groups are numbered from 1; slots 0 and 1 are reserved but never written.
    std::size_t group = 0;
    for (const Part& part : parts) {
      if (part.type == PartType::fixed_text) {
        quantified(part.modifier, [&] { literal(part.value); });
        continue;
      }
      ++group;
      const std::size_t open = 2 * group;
      const std::size_t close = open + 1;
      const bool full = part.type == PartType::full_wildcard;
      auto value = [&] { full ? any_star() : segment_lazy_plus(); };
      const bool repeating =
          part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more;
      if (part.prefix.empty() && part.suffix.empty()) {
        if (!repeating) {
          // (<value>)<modifier>
          quantified(part.modifier, [&] {
            save(open);
            value();
            save(close);
          });
        } else {
          // ((?:<value>)<modifier>)
          save(open);
          quantified(part.modifier, value);
          save(close);
        }
        continue;
      }
      if (!repeating) {
        // (?:<prefix>(<value>)<suffix>)<modifier>
        quantified(part.modifier, [&] {
          literal(part.prefix);
          save(open);
          value();
          save(close);
          literal(part.suffix);
        });
        continue;
      }
      // (?:<prefix>((?:<value>)(?:<suffix><prefix>(?:<value>))*)<suffix>)?   ("?" for "*" only)
      quantified(part.modifier == Modifier::zero_or_more ? Modifier::optional : Modifier::none,
                 [&] {
                   literal(part.prefix);
                   save(open);
                   value();
                   quantified(Modifier::zero_or_more, [&] {
                     literal(part.suffix);
                     literal(part.prefix);
                     value();
                   });
                   save(close);
                   literal(part.suffix);
                 });
    }
    emit({Op::match});
    // Loop marks live after the capture slots.
    for (Inst& inst : program_.code) {
      if (inst.op == Op::mark || inst.op == Op::progress) inst.x += 2 * (group + 1);
    }
    program_.slots = 2 * (group + 1) + loops_;
    program_.ignore_case = options_.ignore_case;
    return std::move(program_);
  }

 private:
  std::size_t here() const { return program_.code.size(); }
  // Returns the index of the new instruction so that split targets can be filled in afterwards.
  std::size_t emit(Inst inst) {
    program_.code.push_back(inst);
    return here() - 1;
  }

  // One literal instruction per code point of the UTF-8 text.
  void literal(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      auto [cp, len] = decode_utf8(text, i);
      emit({Op::literal, cp});
      i += len;
    }
  }
  void save(std::size_t slot) { emit({Op::save, 0, slot}); }

  // [^<delimiter>]+?  (lazy: leaving the loop is preferred)
  void segment_lazy_plus() {
    const std::size_t start = emit({Op::not_delimiter, delimiter_});
    const std::size_t split = emit({Op::split});
    // The preferred branch (x) exits the loop and the other (y) goes back for another code point,
    // which makes the loop lazy.
    program_.code[split].x = here();
    program_.code[split].y = start;
  }
  // .*  (greedy)
  void any_star() {
    const std::size_t split = emit({Op::split});
    emit({Op::any});
    emit({Op::jump, 0, split});
    // The preferred branch consumes one more code point, which makes the loop greedy; the jump
    // returns to the split.
    program_.code[split].x = split + 1;
    program_.code[split].y = here();
  }

  // One iteration that must not be empty.
  void nonempty_iteration(const std::function<void()>& body) {
    // Slot numbers are relative here; build() shifts them past the capture slots once all parts
    // are done.
    const std::size_t slot = loops_++;  // relocated after the capture slots in build()
    emit({Op::mark, 0, slot});
    body();
    emit({Op::progress, 0, slot});
  }

  // Greedy ?, * and + around the code `body` emits. "+" is the body once, then "*".
  void quantified(Modifier modifier, const std::function<void()>& body) {
    switch (modifier) {
      case Modifier::none:
        body();
        return;
      case Modifier::optional: {
        const std::size_t split = emit({Op::split});
        nonempty_iteration(body);
        // x enters the body first, so an optional part prefers to match.
        program_.code[split].x = split + 1;
        program_.code[split].y = here();
        return;
      }
      case Modifier::one_or_more:
        body();
        [[fallthrough]];
      case Modifier::zero_or_more: {
        const std::size_t split = emit({Op::split});
        nonempty_iteration(body);
        emit({Op::jump, 0, split});
        program_.code[split].x = split + 1;
        program_.code[split].y = here();
        return;
      }
    }
  }

  const Options& options_;
  char32_t delimiter_;
  std::size_t loops_ = 0;
  ComponentMatcher::Program program_;
};

using Slots = std::vector<std::ptrdiff_t>;

// The threads waiting for the next code point, in priority order. Their slots live in one flat
// array (stride = slot count), so a step allocates nothing once the arrays have grown.
struct ThreadList {
  std::vector<std::size_t> pcs;
  std::vector<std::ptrdiff_t> slots;
  void clear() {
    pcs.clear();
    slots.clear();
  }
};

// Runs every thread in lockstep over the input, in priority order. mark_ stamps each pc with the
// current generation, so a pc reached a second time in the same step is dropped; the
// higher-priority thread wins, which gives the same captures a backtracking engine would pick. A
// new PikeVm is built for each exec.
class PikeVm {
 public:
  explicit PikeVm(const ComponentMatcher::Program& program)
      : program_(program), stride_(program.slots), mark_(program.code.size(), 0) {}

  std::optional<Slots> run(std::string_view input) {
    ThreadList current;
    ThreadList next;
    Slots scratch(stride_, -1);
    // The generation advances before the first closure and before each step, so stamps from the
    // previous step never block a pc.
    ++generation_;
    add(current, 0, scratch, 0);
    std::size_t sp = 0;
    for (;;) {
      // When no thread is left alive the match fails before the rest of the input is read.
      if (current.pcs.empty()) return std::nullopt;
      if (sp >= input.size()) {
        // The expression is anchored at both ends: the first thread (in priority order) that
        // reaches the end of the program at the end of the input is the match.
        for (std::size_t i = 0; i < current.pcs.size(); ++i) {
          if (program_.code[current.pcs[i]].op == Op::match) {
            const auto first = current.slots.begin() + static_cast<std::ptrdiff_t>(i * stride_);
            return Slots(first, first + static_cast<std::ptrdiff_t>(stride_));
          }
        }
        return std::nullopt;
      }
      // Invalid bytes decode as U+FFFD of length 1, so the step always moves forward.
      auto [cp, len] = decode_utf8(input, sp);
      const std::size_t next_sp = sp + len;
      ++generation_;
      next.clear();
      for (std::size_t i = 0; i < current.pcs.size(); ++i) {
        const std::size_t pc = current.pcs[i];
        const Inst& inst = program_.code[pc];
        bool advances = false;
        switch (inst.op) {
          case Op::literal:
            advances = program_.ignore_case ? ascii_lower(cp) == ascii_lower(inst.c) : cp == inst.c;
            break;
          case Op::any:
            advances = !is_line_terminator(cp);
            break;
          case Op::not_delimiter:
            advances = cp != inst.c;
            break;
          default:
            break;
        }
        if (!advances) continue;
        // The thread's saved slots are copied into scratch, and the closure from pc + 1 is taken
        // at the position after this code point.
        std::copy_n(current.slots.begin() + static_cast<std::ptrdiff_t>(i * stride_), stride_,
                    scratch.begin());
        add(next, pc + 1, scratch, next_sp);
      }
      std::swap(current, next);
      sp = next_sp;
    }
  }

 private:
  // Follows jumps, splits and saves from `pc` (the epsilon closure), adding the threads that
  // wait for input in priority order. `slots` is restored before returning. The recursion
  // depth is bounded by the program's length, not by the input.
  void add(ThreadList& list, std::size_t pc, Slots& slots, std::size_t sp) {
    // Also ends cycles made of jumps and splits within one step.
    if (mark_[pc] == generation_) return;
    mark_[pc] = generation_;
    const Inst& inst = program_.code[pc];
    switch (inst.op) {
      case Op::jump:
        add(list, inst.x, slots, sp);
        return;
      case Op::split:
        add(list, inst.x, slots, sp);
        add(list, inst.y, slots, sp);
        return;
      case Op::save:
      case Op::mark: {
        // mark shares the save logic: both record the current byte position, and the old value is
        // put back after the recursion because scratch is shared by sibling branches.
        const std::ptrdiff_t old = slots[inst.x];
        slots[inst.x] = static_cast<std::ptrdiff_t>(sp);
        add(list, pc + 1, slots, sp);
        slots[inst.x] = old;
        return;
      }
      case Op::progress:
        // An iteration that ends where its mark was set consumed nothing, so that thread is
        // dropped.
        if (slots[inst.x] != static_cast<std::ptrdiff_t>(sp)) add(list, pc + 1, slots, sp);
        return;
      default:
        // Consuming instructions and match are queued, each with its own copy of the slots.
        list.pcs.push_back(pc);
        list.slots.insert(list.slots.end(), slots.begin(), slots.end());
        return;
    }
  }

  const ComponentMatcher::Program& program_;
  std::size_t stride_;
  std::vector<std::uint64_t> mark_;
  std::uint64_t generation_ = 0;
};

// ---------------------------------------------------------------------------------------------
// JavaScript ("v" flag) regular expression → std::regex

using AsciiSet = std::bitset<128>;

// unsupported separates features the translation lacks from syntax errors; translate_js_regexp
// passes on only the message.
struct TranslateError {
  bool unsupported;
  std::string what;
};

// Recursive descent over a "v"-flag pattern that writes an equivalent std::regex ECMAScript string
// into out_. Only the first error is kept, and the loops check error_ so that parsing stops soon
// after it.
class JsRegexpTranslator {
 public:
  JsRegexpTranslator(std::string_view source, bool ignore_case)
      : src_(source), ignore_case_(ignore_case) {}

  // disjunction() returns at a ")" it cannot close, so any input left over at top level is an
  // unmatched ")".
  std::expected<std::string, TranslateError> run() {
    disjunction();
    if (!error_ && pos_ < src_.size()) syntax("unmatched \")\"");
    if (error_) return std::unexpected(*error_);
    return out_;
  }

 private:
  bool at_end() const { return pos_ >= src_.size(); }
  // Returns '\0' past the end, so callers pair it with at_end() wherever a real NUL byte would be
  // ambiguous.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }
  bool starts_with(std::string_view s) const { return src_.substr(pos_).starts_with(s); }

  void syntax(std::string what) {
    if (!error_) error_ = TranslateError{false, "invalid regular expression: " + std::move(what)};
  }
  void unsupported(std::string what) {
    if (!error_) error_ = TranslateError{true, std::string(kUnsupportedRegexp) + std::move(what)};
  }

  // Two lowercase hex digits of the low byte: 46 becomes "\x2e".
  static std::string hex_escape(unsigned c) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s = "\\x";
    s += kHex[(c >> 4) & 0xF];
    s += kHex[c & 0xF];
    return s;
  }
  static bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  static bool is_syntax_char(char c) {
    return std::string_view("^$\\.*+?()[]{}|").find(c) != std::string_view::npos;
  }

  // Non-word ASCII characters are hex-escaped so that no character in out_ has special meaning to
  // std::regex. A code point above ASCII is written as its UTF-8 bytes because std::regex matches
  // chars: U+00E9 becomes "(?:\xc3\xa9)".
  void emit_literal(char32_t c) {
    if (c < 0x80) {
      out_ += is_word_char(static_cast<char>(c)) ? std::string(1, static_cast<char>(c))
                                                 : hex_escape(static_cast<unsigned>(c));
      return;
    }
    // A code point beyond ASCII as its UTF-8 bytes, grouped so a quantifier applies to all.
    std::string bytes;
    if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    out_ += "(?:";
    for (char b : bytes) out_ += hex_escape(static_cast<unsigned char>(b));
    out_ += ")";
  }

  void disjunction() {
    alternative();
    while (!error_ && peek() == '|' && !at_end()) {
      ++pos_;
      out_ += '|';
      alternative();
    }
  }

  // Stops before "|" and ")" and leaves them to disjunction() and group().
  void alternative() {
    while (!error_ && !at_end() && peek() != '|' && peek() != ')') term();
  }

  void term() {
    const char c = peek();
    // Anchors are assertions and may not be quantified.
    if (c == '^' || c == '$') {
      ++pos_;
      out_ += c;
      no_quantifier();
      return;
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      pos_ += 2;
      out_ += '\\';
      out_ += src_[pos_ - 1];
      no_quantifier();
      return;
    }
    if (c == '(') {
      group();
      return;
    }
    if (c == '.') {
      ++pos_;
      out_ += '.';
    } else if (c == '[') {
      character_class();
    } else if (c == '\\') {
      atom_escape();
    } else if (c == '*' || c == '+' || c == '?' || c == '{') {
      syntax("nothing to repeat");
      return;
    } else if (c == ']' || c == '}') {
      syntax(std::string("lone \"") + c + "\"");
      return;
    } else {
      ++pos_;
      emit_literal(static_cast<unsigned char>(c));
    }
    quantifier();
  }

  void group() {
    ++pos_;  // '('
    bool quantifiable = true;
    // Lookaheads are copied through and may not be quantified; lookbehinds are reported as
    // unsupported.
    if (starts_with("?=") || starts_with("?!")) {
      out_ += "(?";
      out_ += peek(1);
      pos_ += 2;
      quantifiable = false;
    } else if (starts_with("?<=") || starts_with("?<!")) {
      unsupported("lookbehind");
      return;
    } else if (starts_with("?:")) {
      out_ += "(?:";
      pos_ += 2;
    } else if (starts_with("?<")) {
      pos_ += 2;
      const std::size_t start = pos_;
      while (!at_end() && peek() != '>') {
        const char n = peek();
        const bool ok = n == '$' || n == '_' || (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') ||
                        (pos_ > start && n >= '0' && n <= '9');
        if (!ok) {
          syntax("invalid group name");
          return;
        }
        ++pos_;
      }
      if (at_end() || pos_ == start) {
        syntax("invalid group name");
        return;
      }
      std::string name(src_.substr(start, pos_ - start));
      if (!names_.insert(name).second) {
        syntax("duplicate group name");
        return;
      }
      ++pos_;  // '>'
      out_ += '(';
    } else if (peek() == '?') {
      // Skips flag letters such as "ims-"; followed by ":", they form an inline-modifier group,
      // reported as unsupported.
      std::size_t i = 1;
      while (std::string_view("ims-").find(peek(i)) != std::string_view::npos && peek(i) != '\0')
        ++i;
      if (i > 1 && peek(i) == ':') {
        unsupported("inline modifiers");
      } else {
        syntax("invalid group");
      }
      return;
    } else {
      out_ += '(';
    }
    disjunction();
    if (error_) return;
    if (peek() != ')' || at_end()) {
      syntax("unterminated group");
      return;
    }
    ++pos_;
    out_ += ')';
    if (quantifiable) {
      quantifier();
    } else {
      no_quantifier();
    }
  }

  bool at_quantifier() const {
    const char c = peek();
    if (at_end()) return false;
    return c == '*' || c == '+' || c == '?' || c == '{';
  }
  void no_quantifier() {
    if (at_quantifier()) syntax("nothing to repeat");
  }

  // The value is capped at 100000 so long digit runs cannot overflow: "{99999999}" reads as
  // 100000.
  bool read_number(unsigned long& value) {
    const std::size_t start = pos_;
    value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      value =
          std::min<unsigned long>(value * 10 + static_cast<unsigned long>(peek() - '0'), 100000);
      ++pos_;
    }
    return pos_ > start;
  }

  // Handles "{n}", "{n,}" and "{n,m}"; "{,m}" is an incomplete quantifier. Output is normalised,
  // so "{3,3}" becomes "{3}". A trailing "?" marks it lazy, and a second quantifier, as in "a**",
  // is an error.
  void quantifier() {
    if (!at_quantifier() || error_) return;
    const char c = peek();
    if (c == '{') {
      ++pos_;
      unsigned long min = 0;
      unsigned long max = 0;
      bool has_max = true;
      if (!read_number(min)) {
        syntax("incomplete quantifier");
        return;
      }
      max = min;
      if (peek() == ',') {
        ++pos_;
        if (!read_number(max)) has_max = false;
      }
      if (peek() != '}' || at_end()) {
        syntax("incomplete quantifier");
        return;
      }
      ++pos_;
      if (has_max && max < min) {
        syntax("numbers out of order in quantifier");
        return;
      }
      out_ += '{' + std::to_string(min);
      if (!has_max) {
        out_ += ',';
      } else if (max != min) {
        out_ += ',' + std::to_string(max);
      }
      out_ += '}';
    } else {
      ++pos_;
      out_ += c;
    }
    if (peek() == '?' && !at_end()) {
      ++pos_;
      out_ += '?';
    }
    if (at_quantifier()) syntax("nothing to repeat");
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A CharacterEscape after "\" (pos_ at the escape letter); the code point, or nullopt with
  // the error set. Used both outside and inside classes.
  std::optional<char32_t> character_escape(bool in_class) {
    const char e = peek();
    ++pos_;
    switch (e) {
      case 'f':
        return U'\f';
      case 'n':
        return U'\n';
      case 'r':
        return U'\r';
      case 't':
        return U'\t';
      case 'v':
        return U'\v';
      case 'c': {
        const char l = peek();
        if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')) {
          ++pos_;
          // l % 32 maps a letter of either case to its control code: "J" (74) gives 10.
          return static_cast<char32_t>(l % 32);
        }
        syntax("invalid control escape");
        return std::nullopt;
      }
      case '0':
        // "\0" followed by a digit is refused rather than read as an octal or decimal escape.
        if (peek() >= '0' && peek() <= '9') {
          syntax("invalid decimal escape");
          return std::nullopt;
        }
        return U'\0';
      case 'x': {
        const int h = hex_value(peek());
        const int l = hex_value(peek(1));
        if (h < 0 || l < 0) {
          syntax("invalid \\x escape");
          return std::nullopt;
        }
        pos_ += 2;
        return static_cast<char32_t>(h * 16 + l);
      }
      case 'u': {
        char32_t value = 0;
        if (peek() == '{') {
          ++pos_;
          std::size_t digits = 0;
          while (!at_end() && hex_value(peek()) >= 0) {
            value = value * 16 + static_cast<char32_t>(hex_value(peek()));
            // Stops as soon as the value exceeds U+10FFFF, which also keeps the accumulation from
            // overflowing.
            if (value > 0x10FFFF) break;
            ++pos_;
            ++digits;
          }
          if (digits == 0 || peek() != '}' || value > 0x10FFFF) {
            syntax("invalid \\u escape");
            return std::nullopt;
          }
          ++pos_;
        } else {
          for (int i = 0; i < 4; ++i) {
            const int h = hex_value(peek());
            if (h < 0) {
              syntax("invalid \\u escape");
              return std::nullopt;
            }
            value = value * 16 + static_cast<char32_t>(h);
            ++pos_;
          }
        }
        if (value >= 0xD800 && value <= 0xDFFF) {
          unsupported("surrogate escapes");
          return std::nullopt;
        }
        if (in_class && value >= 0x80) {
          unsupported("characters beyond ASCII in a class");
          return std::nullopt;
        }
        return value;
      }
      default:
        break;
    }
    // Identity escapes are allowed only for syntax characters and "/", plus class punctuators
    // inside a class.
    if (is_syntax_char(e) || e == '/') return static_cast<char32_t>(e);
    if (in_class && std::string_view("&-!#%,:;<=>@`~").find(e) != std::string_view::npos) {
      return static_cast<char32_t>(e);
    }
    if (e == 'b' && in_class) return U'\b';
    syntax(std::string("invalid escape \\") + e);
    return std::nullopt;
  }

  // \d, \D, \s, \S, \w and \W are copied unchanged; property escapes and back-references are
  // reported as unsupported.
  void atom_escape() {
    ++pos_;  // '\'
    if (at_end()) {
      syntax("\\ at end of pattern");
      return;
    }
    const char e = peek();
    if (std::string_view("dDsSwW").find(e) != std::string_view::npos) {
      ++pos_;
      out_ += '\\';
      out_ += e;
      return;
    }
    if (e == 'p' || e == 'P') {
      unsupported("Unicode property escapes");
      return;
    }
    if (e >= '1' && e <= '9') {
      unsupported("back-references");
      return;
    }
    if (e == 'k') {
      unsupported("named back-references");
      return;
    }
    auto cp = character_escape(false);
    if (cp) emit_literal(*cp);
  }

  // --- classes ("v" flag: nested classes, "--" and "&&") ---

  static AsciiSet class_escape_set(char e) {
    AsciiSet s;
    for (unsigned c = 0; c < 128; ++c) {
      const char ch = static_cast<char>(c);
      bool in = false;
      switch (e) {
        case 'd':
        case 'D':
          in = ch >= '0' && ch <= '9';
          break;
        case 's':
        case 'S':
          in = ch == ' ' || (ch >= '\t' && ch <= '\r');
          break;
        case 'w':
        case 'W':
          in = is_word_char(ch);
          break;
        default:
          break;
      }
      s[c] = in;
    }
    if (e == 'D' || e == 'S' || e == 'W') s.flip();
    return s;
  }

  // Under ignore_case, a letter present in either case is added in both cases.
  AsciiSet fold(AsciiSet s) const {
    if (!ignore_case_) return s;
    for (unsigned c = 'a'; c <= 'z'; ++c) {
      if (s[c] || s[c - 0x20]) s[c] = s[c - 0x20] = true;
    }
    return s;
  }

  struct Operand {
    AsciiSet set;
    // Set only for a single character, so that only a single character can be the start of a
    // range.
    std::optional<char32_t> single;  // a lone character (may start a range)
  };

  static bool is_double_punctuator(std::string_view s) {
    if (s.size() < 2 || s[0] != s[1]) return false;
    return std::string_view("&!#$%*+,.:;<=>?@^`~").find(s[0]) != std::string_view::npos;
  }

  // Reads one class operand: a nested class (by recursion), an escape, or one literal character.
  // In this mode, syntax characters and doubled punctuators must be escaped.
  std::optional<Operand> class_operand() {
    if (at_end()) {
      syntax("unterminated class");
      return std::nullopt;
    }
    const char c = peek();
    if (c == '[') {
      ++pos_;
      auto nested = class_body();
      if (!nested) return std::nullopt;
      return Operand{*nested, std::nullopt};
    }
    if (c == '\\') {
      ++pos_;
      const char e = peek();
      if (std::string_view("dDsSwW").find(e) != std::string_view::npos && !at_end()) {
        ++pos_;
        return Operand{class_escape_set(e), std::nullopt};
      }
      if (e == 'p' || e == 'P') {
        unsupported("Unicode property escapes");
        return std::nullopt;
      }
      if (e == 'q') {
        unsupported("class strings (\\q{...})");
        return std::nullopt;
      }
      auto cp = character_escape(true);
      if (!cp) return std::nullopt;
      AsciiSet s;
      s[*cp] = true;
      return Operand{s, *cp};
    }
    if (is_double_punctuator(src_.substr(pos_, 2))) {
      syntax("reserved double punctuator in class");
      return std::nullopt;
    }
    if (std::string_view("()[]{}/-\\|").find(c) != std::string_view::npos) {
      syntax(std::string("\"") + c + "\" must be escaped in a class");
      return std::nullopt;
    }
    ++pos_;
    AsciiSet s;
    s[static_cast<unsigned char>(c)] = true;
    return Operand{s, static_cast<char32_t>(static_cast<unsigned char>(c))};
  }

  // After "[": the class contents and "]"; returns the set (negation applied, ASCII only).
  std::optional<AsciiSet> class_body() {
    bool negate = false;
    if (peek() == '^' && !at_end()) {
      negate = true;
      ++pos_;
    }
    AsciiSet result;
    if (peek() != ']' || at_end()) {
      auto first = class_operand();
      if (!first) return std::nullopt;
      if (starts_with("&&") || starts_with("--")) {
        const std::string op(src_.substr(pos_, 2));
        result = first->set;
        while (starts_with(op)) {
          pos_ += 2;
          auto next = class_operand();
          if (!next) return std::nullopt;
          // "--" is a difference: "[\w--\d]" keeps the letters and "_".
          result = op == "&&" ? (result & next->set) : (result & ~next->set);
        }
        if (peek() != ']' || at_end()) {
          syntax("mixed set operations in class");
          return std::nullopt;
        }
      } else {
        std::optional<Operand> current = first;
        for (;;) {
          // A "-" that is not part of "--", after a single character, starts a range: "[a-c]" sets
          // 97 through 99.
          if (peek() == '-' && peek(1) != '-' && current->single) {
            ++pos_;
            auto to = class_operand();
            if (!to) return std::nullopt;
            if (!to->single) {
              syntax("invalid class range");
              return std::nullopt;
            }
            if (*to->single < *current->single) {
              syntax("class range out of order");
              return std::nullopt;
            }
            for (char32_t x = *current->single; x <= *to->single && x < 128; ++x) result[x] = true;
          } else {
            result |= current->set;
          }
          if (at_end()) {
            syntax("unterminated class");
            return std::nullopt;
          }
          if (peek() == ']') break;
          if (starts_with("&&") || starts_with("--")) {
            syntax("set operation mixed with a union");
            return std::nullopt;
          }
          current = class_operand();
          if (!current) return std::nullopt;
        }
      }
    }
    if (peek() != ']' || at_end()) {
      syntax("unterminated class");
      return std::nullopt;
    }
    ++pos_;
    // Case folding is applied before negation, so "[^a]" under ignore_case leaves out both "a" and
    // "A".
    result = fold(result);
    if (negate) result.flip();
    return result;
  }

  // class_body has already applied the negation; the negation is undone here and the positive set
  // is written inside "[^...]". Runs of members become hex ranges: {a,b,c} gives "[\x61-\x63]". An
  // empty negated class matches any character as "[\s\S]", and an empty positive class, "(?!)",
  // never matches.
  void character_class() {
    ++pos_;  // '['
    const bool negate = peek() == '^' && !at_end();
    auto set = class_body();
    if (!set) return;
    // A negated class is emitted negated so that it also matches beyond ASCII.
    AsciiSet members = negate ? ~*set : *set;
    std::string body;
    for (unsigned c = 0; c < 128;) {
      if (!members[c]) {
        ++c;
        continue;
      }
      unsigned end = c;
      while (end + 1 < 128 && members[end + 1]) ++end;
      body += hex_escape(c);
      if (end > c) body += "-" + hex_escape(end);
      c = end + 1;
    }
    if (negate) {
      out_ += body.empty() ? std::string("[\\s\\S]") : "[^" + body + "]";
    } else {
      out_ += body.empty() ? std::string("(?!)") : "[" + body + "]";
    }
    quantifier();
  }

  std::string_view src_;
  bool ignore_case_;
  std::size_t pos_ = 0;
  std::string out_;
  std::set<std::string> names_;
  std::optional<TranslateError> error_;
};

}  // namespace

std::expected<std::string, std::string> translate_js_regexp(std::string_view source,
                                                            bool ignore_case) {
  // The unsupported flag is dropped; callers receive only the message.
  auto r = JsRegexpTranslator(source, ignore_case).run();
  if (!r) return std::unexpected(r.error().what);
  return *r;
}

// ---------------------------------------------------------------------------------------------
// ComponentMatcher

struct ComponentMatcher::Regex {
  std::regex re;
};

// Parts without a custom regexp use the built-in VM program. Otherwise each regexp part is
// translated, the whole expression is regenerated and compiled with std::regex. group_count_
// counts every non-fixed part.
std::expected<ComponentMatcher, std::string> ComponentMatcher::compile(
    const std::vector<Part>& parts, const Options& options) {
  ComponentMatcher matcher;
  bool has_regexp = false;
  for (const Part& p : parts) {
    if (p.type != PartType::fixed_text) ++matcher.group_count_;
    if (p.type == PartType::regexp) has_regexp = true;
  }
  if (!has_regexp) {
    matcher.program_ = std::make_shared<const Program>(ProgramBuilder(options).build(parts));
    return matcher;
  }
  std::vector<Part> translated = parts;
  for (const Part& p : parts) {
    if (p.type == PartType::fixed_text) continue;
    // One entry per group, in order: true for the "(x)?" shape, which has no prefix or suffix.
    matcher.empty_is_undefined_.push_back(p.modifier == Modifier::optional && p.prefix.empty() &&
                                          p.suffix.empty());
  }
  for (Part& p : translated) {
    if (p.type != PartType::regexp) continue;
    auto r = translate_js_regexp(p.value, options.ignore_case);
    if (!r) return std::unexpected(r.error());
    p.value = std::move(*r);
  }
  const std::string source = generate_regular_expression(translated, options).first;
  auto flags = std::regex::ECMAScript;
  if (options.ignore_case) flags |= std::regex::icase;
#ifdef __GLIBCXX__
  // A libstdc++-specific flag asking for its breadth-first executor instead of backtracking.
  flags |= std::regex_constants::__polynomial;
#endif
  try {
    auto regex = std::make_shared<Regex>(Regex{std::regex(source, flags)});
    // Groups are read by index 1..group_count_, so an expression with fewer captures is rejected
    // here.
    if (regex->re.mark_count() < matcher.group_count_) {
      return std::unexpected("invalid regular expression: group count mismatch");
    }
    matcher.regex_ = std::move(regex);
  } catch (const std::regex_error& e) {
    return std::unexpected(std::string("invalid regular expression: ") + e.what());
  }
  return matcher;
}

std::optional<std::vector<std::optional<std::string>>> ComponentMatcher::exec(
    std::string_view input) const {
  std::vector<std::optional<std::string>> groups;
  groups.reserve(group_count_);
  if (program_) {
    // A fresh VM for each call, so exec keeps no state between calls.
    auto slots = PikeVm(*program_).run(input);
    if (!slots) return std::nullopt;
    for (std::size_t g = 1; g <= group_count_; ++g) {
      // A slot still at -1 from the initial scratch means the group took no part in the match; it
      // is reported as undefined.
      const std::ptrdiff_t b = (*slots)[2 * g];
      const std::ptrdiff_t e = (*slots)[2 * g + 1];
      if (b < 0 || e < 0) {
        groups.emplace_back(std::nullopt);
      } else {
        groups.emplace_back(std::string(
            input.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b))));
      }
    }
    return groups;
  }
  std::match_results<std::string_view::const_iterator> m;
  try {
    // regex_match requires the whole input to match, the same as the VM's anchoring.
    if (!std::regex_match(input.begin(), input.end(), m, regex_->re)) return std::nullopt;
  } catch (const std::regex_error&) {
    // Resource limits of the engine (error_complexity / error_stack): treated as no match.
    return std::nullopt;
  }
  for (std::size_t g = 1; g <= group_count_; ++g) {
    // "(x)?" whose one iteration matched nothing: ECMAScript refuses that iteration and leaves
    // the group undefined; libstdc++ keeps the empty capture.
    if (g < m.size() && m[g].matched && m[g].length() == 0 && empty_is_undefined_[g - 1]) {
      groups.emplace_back(std::nullopt);
    } else if (g < m.size() && m[g].matched) {
      groups.emplace_back(m[g].str());
    } else {
      groups.emplace_back(std::nullopt);
    }
  }
  return groups;
}

}  // namespace tavro::url::pattern_detail
