#pragma once
// Reading a page call's arguments: one object of named members. Every failure is the
// argument-error text "invalid args `{key}` for command `{command}`: {detail}", the same for the
// shell's commands and the host's operations.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/host.hpp"

namespace tavro::host {

// How a value is named in a type mismatch: its JSON kind and, for scalars, the value itself
// (`string "1920"`, `floating point 1280.5`, `sequence`, `map`).
std::string describe_json(const nlohmann::json& value);

class Args {
 public:
  // Both are borrowed: they must outlive the reader.
  Args(const PagePayload& payload, std::string_view command);

  std::string_view command() const { return command_; }
  // The raw bytes of a bytes payload, or null for a JSON payload.
  const std::vector<std::uint8_t>* bytes() const;

  // A required member (a bytes payload or a non-object has none).
  std::expected<const nlohmann::json*, std::string> value(std::string_view key) const;
  // An optional member: null when absent or JSON null.
  const nlohmann::json* optional(std::string_view key) const;

  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;

  // The same readers for an optional member: nullopt when absent or null.
  std::expected<std::optional<std::string>, std::string> optional_string(
      std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_boolean(std::string_view key) const;
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key) const;

  // The argument error for `key` with the given detail.
  std::string error(std::string_view key, std::string_view detail) const;
  // "invalid type: {described value}, expected {expected}".
  std::string mismatch(std::string_view key, const nlohmann::json& value,
                       std::string_view expected) const;

  // Value checks shared by the readers, for a value that is not a direct member.
  std::expected<std::string, std::string> as_string(std::string_view key,
                                                    const nlohmann::json& value) const;
  std::expected<std::uint64_t, std::string> as_u64(std::string_view key,
                                                   const nlohmann::json& value, std::uint64_t max,
                                                   std::string_view type) const;

 private:
  const PagePayload& payload_;
  std::string_view command_;
};

// Reads a call's arguments one per line and keeps the first failure: once a read has failed, the
// later ones are not made (they give an empty value), so the page gets exactly the failure the
// first bad argument causes, as if each read had returned at once.
//   ArgReader read(call.args);
//   const auto event = read.string("event");
//   const auto id = read.number("id");
//   if (!read) return read.failure();
class ArgReader {
 public:
  explicit ArgReader(const Args& args) : args_(args) {}

  std::string string(std::string_view key) { return member(&Args::string, key); }
  std::uint32_t u32(std::string_view key) { return member(&Args::u32, key); }
  std::uint64_t u64(std::string_view key) { return member(&Args::u64, key); }
  double number(std::string_view key) { return member(&Args::number, key); }
  bool boolean(std::string_view key) { return member(&Args::boolean, key); }
  std::optional<std::string> optional_string(std::string_view key) {
    return member(&Args::optional_string, key);
  }
  std::optional<bool> optional_boolean(std::string_view key) {
    return member(&Args::optional_boolean, key);
  }
  std::optional<double> optional_number(std::string_view key) {
    return member(&Args::optional_number, key);
  }

  // Any other reading or check: `read()` gives an expected value (or an expected void) and runs
  // only while nothing has failed.
  template <class Read>
  auto get(Read&& read) -> typename std::invoke_result_t<Read>::value_type {
    using T = typename std::invoke_result_t<Read>::value_type;
    if constexpr (std::is_void_v<T>) {
      if (failure_) return;
      if (auto done = std::forward<Read>(read)(); !done) failure_ = std::move(done.error());
    } else {
      if (failure_) return T{};
      auto value = std::forward<Read>(read)();
      if (!value) {
        failure_ = std::move(value.error());
        return T{};
      }
      return std::move(*value);
    }
  }

  explicit operator bool() const { return !failure_; }
  // The first failure; only when there was one.
  std::unexpected<std::string> failure() const { return std::unexpected(*failure_); }

 private:
  template <class T>
  T member(std::expected<T, std::string> (Args::*read)(std::string_view) const,
           std::string_view key) {
    return get([&] { return (args_.*read)(key); });
  }

  const Args& args_;
  std::optional<std::string> failure_;
};

}  // namespace tavro::host
