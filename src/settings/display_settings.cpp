/*
 * Defines the allowed display sizes and modes, turns a record into its two JSON text forms, and
 * reads a settings file back into a record. Both writers build their text by hand and share
 * append_json_string for the mode. Reading checks the raw bytes first, then drives nlohmann's SAX
 * parser with SettingsReader, which keeps a stack of frames for the containers it cares about and
 * a depth counter for values it skips. It accepts a top-level object with a display member, or a
 * one-element array, whose record is an object with width, height and mode or a three-element
 * array in that order; unknown object members are ignored.
 */
#include "settings/display_settings.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/utf8.hpp"

namespace tavro {
namespace {

constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 5> kAllowedSizes = {{
    {1280, 720},
    {1280, 800},
    {1600, 900},
    {1920, 1080},
    {2560, 1440},
}};

bool is_allowed_mode(std::string_view mode) {
  return mode == "windowed" || mode == "borderless" || mode == "fullscreen";
}

// A JSON string literal: quotation mark and backslash escaped, the short escapes for the five
// usual control characters, \u00xx (lower-case hex) for the other control characters, every
// other byte (non-ASCII included) as it is.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF.
using json = nlohmann::json;

// Reads the SettingsFile structure from the parser's events. Returning false stops the parser at
// once, so the first problem ends the read and nothing of a half-read record is used.
class SettingsReader final : public json::json_sax_t {
 public:
  // An error wins over incompleteness; complete_ is set only when the top-level container closed
  // with its checks passed, so a parse that stopped early without an error is still refused.
  std::expected<DisplaySettings, std::string> result() const {
    if (!error_.empty()) return std::unexpected(error_);
    if (!complete_) return std::unexpected(std::string("incomplete settings"));
    return record_;
  }

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t) override {
    // Only negative numbers (including -0) arrive here.
    return scalar("a signed number");
  }
  // Checked against the 32-bit range before narrowing: 4294967296 fails instead of wrapping to 0.
  // Zero and other disallowed sizes pass here; normalisation deals with them.
  bool number_unsigned(number_unsigned_t value) override {
    if (skip_depth_ > 0) return true;
    const Role role = next_role();
    if (role == Role::width || role == Role::height) {
      if (value > std::numeric_limits<std::uint32_t>::max()) return fail("number out of range");
      (role == Role::width ? record_.width : record_.height) = static_cast<std::uint32_t>(value);
      return true;
    }
    // Anywhere but width or height, a number fails unless its value is being skipped.
    return accept_scalar(role, "a number");
  }
  bool number_float(number_float_t, const string_t&) override {
    // Fractions, exponents and integers too large for 64 bits: never a valid size.
    return scalar("a number with a fraction or exponent");
  }
  bool string(string_t& value) override {
    if (skip_depth_ > 0) return true;
    const Role role = next_role();
    // A mode is stored as given; which modes are allowed is decided later by normalisation.
    if (role == Role::mode) {
      record_.mode = value;
      return true;
    }
    return accept_scalar(role, "a string");
  }
  bool binary(binary_t&) override { return fail("binary value"); }

  bool start_object(std::size_t) override { return start(Kind::object); }
  bool start_array(std::size_t) override { return start(Kind::array); }

  // A key sets the pending role of the next value; unknown names get Role::skip so their values,
  // nested ones too, are read and ignored.
  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    Frame& frame = stack_.back();
    if (frame.context == Context::top_object) {
      if (name == "display") {
        if (frame.seen[0]) return fail("duplicate member display");
        frame.seen[0] = true;
        frame.pending = Role::record;
      } else {
        frame.pending = Role::skip;
      }
      return true;
    }
    // In a record object.
    static constexpr std::array<std::string_view, 3> kFields = {"width", "height", "mode"};
    static constexpr std::array<Role, 3> kRoles = {Role::width, Role::height, Role::mode};
    frame.pending = Role::skip;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (name == kFields[i]) {
        if (frame.seen[i]) return fail("duplicate member " + std::string(kFields[i]));
        frame.seen[i] = true;
        frame.pending = kRoles[i];
      }
    }
    return true;
  }

  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

 private:
  enum class Kind { object, array };
  enum class Context { top_object, top_array, record_object, record_array };
  enum class Role { top, record, width, height, mode, skip, excess };

  // One frame per open container the reader cares about; skipped containers get no frame and are
  // only counted in skip_depth_.
  struct Frame {
    Context context;
    std::array<bool, 3> seen{};  // display (top) or width, height, mode (record)
    std::size_t count = 0;       // elements so far (arrays)
    Role pending = Role::skip;   // role of the value after the last key (objects)
  };

  // The role of the value that is starting now; advances the position in an array.
  Role next_role() {
    // An empty stack means the top-level value is starting, which must be an object or an array;
    // any scalar there fails.
    if (stack_.empty()) return Role::top;
    Frame& frame = stack_.back();
    switch (frame.context) {
      case Context::top_object:
      case Context::record_object:
        return frame.pending;
      case Context::top_array:
        // Only the first element of a top-level array is the record: [ {...} ] is read, a second
        // element fails as excess.
        return frame.count++ == 0 ? Role::record : Role::excess;
      case Context::record_array: {
        static constexpr std::array<Role, 3> kOrder = {Role::width, Role::height, Role::mode};
        const std::size_t index = frame.count++;
        // A record array is positional: [1920, 1080, "fullscreen"] gives width, height and mode; a
        // fourth element fails.
        return index < kOrder.size() ? kOrder[index] : Role::excess;
      }
    }
    return Role::excess;
  }

  bool scalar(const char* what) {
    // Values inside a skipped container neither get a role nor advance an array's count.
    if (skip_depth_ > 0) return true;
    return accept_scalar(next_role(), what);
  }

  bool accept_scalar(Role role, const char* what) {
    if (role == Role::skip) return true;
    return fail(std::string("unexpected ") + what);
  }

  bool start(Kind kind) {
    // Inside a skipped value only the nesting depth is tracked, so end() knows when skipping is
    // over.
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (next_role()) {
      case Role::top:
        stack_.push_back(Frame{kind == Kind::object ? Context::top_object : Context::top_array});
        return true;
      case Role::record:
        stack_.push_back(
            Frame{kind == Kind::object ? Context::record_object : Context::record_array});
        return true;
      case Role::skip:
        skip_depth_ = 1;
        return true;
      default:
        return fail(kind == Kind::object ? "unexpected object" : "unexpected array");
    }
  }

  bool end() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // A copy, because pop_back destroys the element a reference would name.
    const Frame frame = stack_.back();
    stack_.pop_back();
    switch (frame.context) {
      case Context::top_object:
        if (!frame.seen[0]) return fail("missing member display");
        complete_ = true;
        return true;
      case Context::top_array:
        if (frame.count != 1) return fail("expected one element");
        complete_ = true;
        return true;
      case Context::record_object:
        if (!(frame.seen[0] && frame.seen[1] && frame.seen[2])) {
          return fail("missing display member");
        }
        return true;
      case Context::record_array:
        if (frame.count != 3) return fail("expected three elements");
        return true;
    }
    return true;
  }

  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  std::vector<Frame> stack_;
  std::size_t skip_depth_ = 0;
  DisplaySettings record_;
  bool complete_ = false;
  std::string error_;
};

}  // namespace

DisplaySettings default_display_settings() {
  return DisplaySettings{1280, 800, "windowed"};
}

std::span<const std::pair<std::uint32_t, std::uint32_t>> allowed_window_sizes() {
  return kAllowedSizes;
}

DisplaySettings normalize_display_settings(DisplaySettings settings) {
  // Mode is checked first; any failure replaces the whole record, so a valid mode with size 1366 x
  // 768 still becomes windowed 1280 x 800.
  if (!is_allowed_mode(settings.mode)) return default_display_settings();
  for (const auto& [width, height] : kAllowedSizes) {
    if (width == settings.width && height == settings.height) return settings;
  }
  return default_display_settings();
}

std::string settings_written_form(const DisplaySettings& settings) {
  std::string out;
  // The reserve is only a capacity hint for the fixed text plus two numbers of up to ten digits.
  out.reserve(96 + settings.mode.size());
  out += "{\n  \"display\": {\n    \"width\": ";
  out += std::to_string(settings.width);
  out += ",\n    \"height\": ";
  out += std::to_string(settings.height);
  out += ",\n    \"mode\": ";
  append_json_string(out, settings.mode);
  out += "\n  }\n}\n";
  return out;
}

std::string settings_page_form(const DisplaySettings& settings) {
  std::string out;
  out.reserve(64 + settings.mode.size());
  out += "{\"display\":{\"width\":";
  out += std::to_string(settings.width);
  out += ",\"height\":";
  out += std::to_string(settings.height);
  out += ",\"mode\":";
  append_json_string(out, settings.mode);
  out += "}}";
  return out;
}

std::expected<DisplaySettings, std::string> parse_settings_text(std::string_view text) {
  // The parser would skip a byte-order mark silently; the file must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark"));
  if (!url::is_valid_utf8(text)) return std::unexpected(std::string("not valid UTF-8"));
  // The parser takes a NUL byte for the end of its input; JSON text never holds a raw one.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("NUL byte"));
  }
  SettingsReader reader;
  try {
    // Every structural decision is made by the SettingsReader callbacks; a refused callback or a
    // syntax error ends parsing and leaves the message in the reader.
    json::sax_parse(text.data(), text.data() + text.size(), &reader);
  } catch (const std::exception& ex) {
    // Exceptions thrown by the library or by allocation become the error text instead of escaping.
    return std::unexpected(std::string(ex.what()));
  }
  return reader.result();
}

}  // namespace tavro
