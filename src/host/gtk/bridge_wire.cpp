#include "host/gtk/bridge_wire.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <glib.h>

#include "host/gtk/json_read.hpp"
#include "host/gtk/web_extension/bridge_messages.hpp"

namespace tavro::host::gtk {
namespace {

// Appends a code point as UTF-8; a surrogate gets the same three-byte form (WTF-8).
void append_code_point(std::string& out, std::uint32_t cp) {
  // The range picks the length, with surrogates taking the three-byte branch. For example U+00E9
  // gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The four hex digits of a \u escape starting at text[at] (the backslash); nullopt if malformed.
std::optional<std::uint32_t> escape_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = g_ascii_xdigit_value(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<std::uint32_t>(digit);
  }
  return unit;
}

bool is_high(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// JSON text with every escaped lone surrogate replaced by \ufffd; nullopt when there is none
// (the common case: the text is then parsed where it lies, a 16 MiB argument is not copied).
// In JSON a backslash only ever starts an escape, so the scan need not know about strings.
std::optional<std::string> without_lone_surrogates(std::string_view json) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  // Jumps from backslash to backslash. Each branch moves i past the escape it saw, so the next
  // find starts after it.
  for (std::size_t i = json.find('\\'); i != std::string_view::npos; i = json.find('\\', i)) {
    const auto unit = escape_unit(json, i);
    if (!unit) {
      i += 2;  // \" \\ \n ...: the escaped character is never the start of another escape
      continue;
    }
    // A high unit directly followed by an escaped low unit is a valid pair and is kept, skipping
    // all 12 characters.
    if (is_high(*unit)) {
      const auto next = escape_unit(json, i + 6);
      if (next && is_low(*next)) {
        i += 12;
        continue;
      }
    } else if (!is_low(*unit)) {
      i += 6;
      continue;
    }
    if (!out) out.emplace();
    out->append(json.substr(copied, i - copied));
    out->append("\\ufffd");
    i += 6;
    copied = i;
  }
  if (out) out->append(json.substr(copied));
  return out;
}

}  // namespace

// Escapes are decoded here rather than by a JSON library, so a lone surrogate is not replaced and
// reaches the refusal text unchanged.
std::optional<CommandName> command_name(std::string_view literal, bool is_text) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  CommandName name;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    // An unescaped quote or control character means the input is not a JSON string.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      name.text += c;
      ++i;
      continue;
    }
    // A backslash as the last character has no escape to complete.
    if (i + 1 >= body.size()) return std::nullopt;
    if (body[i + 1] == 'u') {
      auto unit = escape_unit(body, i);
      if (!unit) return std::nullopt;
      i += 6;
      if (is_high(*unit)) {
        if (auto low = escape_unit(body, i); low && is_low(*low)) {
          *unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
          i += 6;
        }
      }
      append_code_point(name.text, *unit);
      continue;
    }
    // Short escapes map by position, so the k-th character of kFrom becomes the k-th of kTo; for
    // example n becomes a newline.
    static constexpr std::string_view kFrom = "\"\\/bfnrt";
    static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
    const auto k = kFrom.find(body[i + 1]);
    if (k == std::string_view::npos) return std::nullopt;
    name.text += kTo[k];
    i += 2;
  }
  // With an explicit length GLib refuses NUL, surrogates and malformed sequences alike.
  name.usable =
      is_text && g_utf8_validate(name.text.data(), static_cast<gssize>(name.text.size()), nullptr);
  return name;
}

std::expected<PagePayload, std::string> page_arguments(char kind, std::string_view data,
                                                       const std::string& name) {
  if (kind == kArgsBytes) return PagePayload(std::vector<std::uint8_t>(data.begin(), data.end()));
  if (kind != kArgsJson)
    return std::unexpected("the arguments of command " + name + " could not be read");
  // fixed holds a copy only when a lone surrogate was found. text views whichever applies, so
  // fixed must stay alive until read_json returns.
  const auto fixed = without_lone_surrogates(data);
  const std::string_view text = fixed ? std::string_view(*fixed) : data;
  auto json = read_json(text);
  if (!json) return std::unexpected("the arguments of command " + name + " are not valid JSON");
  return PagePayload(std::move(*json));
}

PageOrigin page_origin(std::string_view origin,
                       const std::function<bool(std::string_view origin)>& is_local) {
  if (is_local(origin)) return PageOrigin{PageOrigin::Kind::local, {}};
  return PageOrigin{PageOrigin::Kind::remote, std::string(origin) + "/"};
}

std::string json_string_literal(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  char escape[8];
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // One UTF-8 sequence, surrogates' three-byte forms allowed; anything else is U+FFFD.
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      std::uint32_t cp = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
      bool ok = length != 0 && i + length <= text.size();
      for (std::size_t k = 1; ok && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        ok = (next & 0xC0) == 0x80;
        cp = (cp << 6) | (next & 0x3F);
      }
      // kMin rejects overlong forms by length. For example C0 80 decodes to 0, which is below
      // 0x80, so it becomes U+FFFD; only one byte is consumed, and the next byte is examined
      // again.
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && cp >= kMin[length] && cp <= 0x10FFFF;
      if (!ok) {
        out += "\\ufffd";
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
        out += escape;
        i += length;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  out += '"';
  return out;
}

WireReply wire_reply(const PageReply& reply) {
  // A success with empty text replies JSON null. A failure's text is quoted so the web process can
  // reject with a JSON string.
  if (reply) return {true, reply->text.empty() ? "null" : reply->text};
  return {false, json_string_literal(reply.error())};
}

}  // namespace tavro::host::gtk
