#include "host/gtk/json_read.hpp"

#include <simdjson.h>

#include <cstdint>
#include <string>

namespace tavro::host::gtk {
namespace {

using nlohmann::json;
namespace dom = simdjson::dom;

std::optional<json> read_json_nlohmann(std::string_view text) {
  auto value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// simdjson's tree as nlohmann's. False where nlohmann could have read the text differently:
// simdjson gives "-0" and "0" the same integer, nlohmann a signed and an unsigned one, so a zero
// is only taken when the text holds no "-0" at all.
class Converter {
 public:
  explicit Converter(bool text_has_minus_zero) : minus_zero_(text_has_minus_zero) {}

  bool convert(dom::element element, json& out) const {
    switch (element.type()) {
      case dom::element_type::ARRAY: {
        out = json::array();
        for (dom::element item : dom::array(element)) {
          if (!convert(item, out.emplace_back())) return false;
        }
        return true;
      }
      case dom::element_type::OBJECT: {
        out = json::object();
        for (dom::key_value_pair field : dom::object(element)) {
          // A repeated key: the last one wins, as in nlohmann.
          json value;
          if (!convert(field.value, value)) return false;
          out[std::string(field.key)] = std::move(value);
        }
        return true;
      }
      case dom::element_type::INT64: {
        const std::int64_t number = element.get_int64().value_unsafe();
        if (number == 0 && minus_zero_) return false;
        if (number >= 0) {
          out = static_cast<std::uint64_t>(number);
        } else {
          out = number;
        }
        return true;
      }
      case dom::element_type::UINT64:
        out = element.get_uint64().value_unsafe();
        return true;
      case dom::element_type::DOUBLE:
        out = element.get_double().value_unsafe();
        return true;
      case dom::element_type::STRING:
        out = std::string(element.get_string().value_unsafe());
        return true;
      case dom::element_type::BOOL:
        out = element.get_bool().value_unsafe();
        return true;
      case dom::element_type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
  }

 private:
  bool minus_zero_;
};

}  // namespace

std::optional<json> read_json_simd(std::string_view text) {
  // A fresh parser per call: its buffers grow with the text and would otherwise stay.
  dom::parser parser;
  auto document = parser.parse(text.data(), text.size(), true);
  json out;
  if (document.error() != simdjson::SUCCESS ||
      !Converter(text.find("-0") != std::string_view::npos).convert(document.value_unsafe(), out)) {
    // Refused (simdjson's limits on depth and numbers differ from nlohmann's) or unsure:
    // nlohmann has the last word.
    return read_json_nlohmann(text);
  }
  return out;
}

std::optional<json> read_json(std::string_view text) {
  return text.size() >= kSimdJsonFrom ? read_json_simd(text) : read_json_nlohmann(text);
}

}  // namespace tavro::host::gtk
