/*
 * Reads a page call's arguments. value and optional find a member of a JSON-object payload,
 * as_string and as_u64 check its kind, and each typed reader chains the two. Every failure is
 * formatted by error through invalid_args_text with the borrowed command name, and describe_json
 * supplies the value's text in type and range messages.
 */
#include "host/common/args.hpp"

#include <cmath>
#include <limits>

namespace tavro::host {

using nlohmann::json;

std::string describe_json(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean ") + (value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
      return "integer " + std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return "integer " + std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_float: {
      const double number = value.get<double>();
      // Handled before dump because the JSON library writes non-finite numbers as null, which
      // would misname the value.
      if (std::isnan(number)) return "floating point NaN";
      if (std::isinf(number)) return number > 0 ? "floating point inf" : "floating point -inf";
      // For example 1280.5 gives "floating point 1280.5".
      return "floating point " + value.dump();
    }
    case json::value_t::string:
      // Quoted and escaped, e.g. string "1920"; the replace handler substitutes invalid UTF-8
      // instead of throwing.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    // Falls through to the generic "unknown value" below.
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

// Only references are kept: the payload and the command text must outlive this reader.
Args::Args(const PagePayload& payload, std::string_view command)
    : payload_(payload), command_(command) {}

const std::vector<std::uint8_t>* Args::bytes() const {
  return std::get_if<std::vector<std::uint8_t>>(&payload_);
}

std::string Args::error(std::string_view key, std::string_view detail) const {
  return invalid_args_text(key, command_, detail);
}

std::string Args::mismatch(std::string_view key, const json& value,
                           std::string_view expected) const {
  return error(key,
               "invalid type: " + describe_json(value) + ", expected " + std::string(expected));
}

std::expected<const json*, std::string> Args::value(std::string_view key) const {
  const auto* object = std::get_if<json>(&payload_);
  const std::string command(command_);
  // A bytes payload fails with its own detail, distinct from a missing key.
  if (object == nullptr) {
    return std::unexpected(error(key, "command " + command + " expected a value for key " +
                                          std::string(key) +
                                          " but the IPC call used a bytes payload"));
  }
  // A payload that is not an object has no members: the key is missing, whatever it holds.
  if (object->is_object()) {
    // A member holding JSON null still counts as present here, unlike in optional. The pointer
    // stays valid while the payload does.
    if (const auto it = object->find(key); it != object->end()) return &*it;
  }
  return std::unexpected(
      error(key, "command " + command + " missing required key " + std::string(key)));
}

const json* Args::optional(std::string_view key) const {
  const auto* object = std::get_if<json>(&payload_);
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  // Null is treated exactly like an absent member.
  if (it == object->end() || it->is_null()) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> Args::as_string(std::string_view key,
                                                        const json& value) const {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(mismatch(key, value, "a string"));
}

std::expected<std::uint64_t, std::string> Args::as_u64(std::string_view key, const json& value,
                                                       std::uint64_t max,
                                                       std::string_view type) const {
  // A float is refused even when integral (1280.0, 1.28e3): only integers count.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // Above max, e.g. 5000000000 for u32, falls through to the "invalid value" error rather than a
    // type mismatch.
    if (number <= max) return number;
  } else if (value.is_number_integer()) {
    // A signed integer is representable as unsigned only when it is not negative.
    const auto number = value.get<std::int64_t>();
    // A negative integer, e.g. -1, fails as "invalid value: integer -1, expected u32".
    if (number >= 0 && static_cast<std::uint64_t>(number) <= max) {
      return static_cast<std::uint64_t>(number);
    }
  } else {
    // Floats, strings, booleans and containers are wrong kinds, so they get "invalid type".
    return std::unexpected(mismatch(key, value, type));
  }
  return std::unexpected(
      error(key, "invalid value: " + describe_json(value) + ", expected " + std::string(type)));
}

std::expected<std::string, std::string> Args::string(std::string_view key) const {
  const auto v = value(key);
  if (!v) return std::unexpected(v.error());
  return as_string(key, **v);
}

std::expected<std::uint32_t, std::string> Args::u32(std::string_view key) const {
  const auto v = value(key);
  if (!v) return std::unexpected(v.error());
  const auto number = as_u64(key, **v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!number) return std::unexpected(number.error());
  // The narrowing cannot lose a value because as_u64 already bounded it by the u32 maximum.
  return static_cast<std::uint32_t>(*number);
}

std::expected<std::uint64_t, std::string> Args::u64(std::string_view key) const {
  const auto v = value(key);
  if (!v) return std::unexpected(v.error());
  // With the full u64 range as max, only negative integers and non-integers fail.
  return as_u64(key, **v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::expected<double, std::string> Args::number(std::string_view key) const {
  const auto v = value(key);
  if (!v) return std::unexpected(v.error());
  // Any JSON number is accepted; integers are converted to double, so those above 2^53 may round.
  if ((*v)->is_number()) return (*v)->get<double>();
  return std::unexpected(mismatch(key, **v, "a number"));
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  const auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->is_boolean()) return (*v)->get<bool>();
  return std::unexpected(mismatch(key, **v, "a boolean"));
}

std::expected<std::optional<std::string>, std::string> Args::optional_string(
    std::string_view key) const {
  const json* v = optional(key);
  // Absent or null gives a successful nullopt, which is distinct from a failed read.
  if (v == nullptr) return std::nullopt;
  auto s = as_string(key, *v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

std::expected<std::optional<bool>, std::string> Args::optional_boolean(std::string_view key) const {
  const json* v = optional(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_boolean()) return std::optional<bool>(v->get<bool>());
  return std::unexpected(mismatch(key, *v, "a boolean"));
}

std::expected<std::optional<double>, std::string> Args::optional_number(
    std::string_view key) const {
  const json* v = optional(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) return std::optional<double>(v->get<double>());
  return std::unexpected(mismatch(key, *v, "a number"));
}

}  // namespace tavro::host
