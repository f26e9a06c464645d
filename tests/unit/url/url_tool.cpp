// url-tool: reads lines of JSON strings, `input` or `input` TAB `base`, and prints one JSON
// object per line, {"href": "..."} or {"failure": "..."}.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.hpp"

namespace {

std::optional<std::string> read_json_string(const std::string& text, std::string& error) {
  try {
    const auto value = nlohmann::json::parse(text);
    if (!value.is_string()) {
      error = "expected a JSON string";
      return std::nullopt;
    }
    return value.get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    error = std::string("bad JSON: ") + e.what();
    return std::nullopt;
  }
}

nlohmann::json handle_line(const std::string& line) {
  std::string error;
  const auto tab = line.find('\t');
  const auto input = read_json_string(line.substr(0, tab), error);
  if (!input) return {{"failure", error}};
  std::optional<tavro::url::Url> base;
  if (tab != std::string::npos) {
    const auto base_text = read_json_string(line.substr(tab + 1), error);
    if (!base_text) return {{"failure", error}};
    auto parsed_base = tavro::url::parse(*base_text);
    if (!parsed_base) return {{"failure", "invalid base URL: " + parsed_base.error()}};
    base = std::move(*parsed_base);
  }
  const auto url = tavro::url::parse(*input, base ? &*base : nullptr);
  if (!url) return {{"failure", url.error()}};
  return {{"href", url->href()}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Strings from the command line may be invalid UTF-8; the parser only takes valid text.
    std::cout << handle_line(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  std::cout.flush();
  return 0;
}
