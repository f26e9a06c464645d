// URLPattern: any pattern compiles or fails without a crash, and a compiled pattern matches any
// input without one; test() and exec() agree, and every group's value comes from the component
// it was matched in.
//
// Input: one flag byte, then fields separated by 0xFF (never part of UTF-8): the pattern, the
// input to match, and optionally a base URL for both. Flag bit 0: ignore case. Flag bit 1: the
// pattern is given as components (protocol, username, password, hostname, port, pathname,
// search, hash, base URL) separated by 0xFE; an absent field leaves the component out.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "url/urlpattern.hpp"

namespace {

using tavro::fuzz::check;
namespace url = tavro::url;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto cut = text.find(separator);
    fields.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return fields;
    text.remove_prefix(cut + 1);
  }
}

url::UrlPatternInit init_from(std::string_view text) {
  url::UrlPatternInit init;
  const std::array<std::optional<std::string>*, 9> members = {
      &init.protocol, &init.username, &init.password, &init.hostname, &init.port,
      &init.pathname, &init.search,   &init.hash,     &init.base_url};
  const auto fields = split(text, '\xFE');
  for (std::size_t i = 0; i < fields.size() && i < members.size(); ++i) {
    *members[i] = std::string(fields[i]);
  }
  return init;
}

void check_result(const url::UrlPatternResult& result) {
  for (const url::UrlPatternComponentResult* component :
       {&result.protocol, &result.username, &result.password, &result.hostname, &result.port,
        &result.pathname, &result.search, &result.hash}) {
    for (const auto& [name, value] : component->groups) {
      check(!name.empty(), "a group has a name");
      check(!value || component->input.find(*value) != std::string::npos,
            "a group's value is part of its component's input");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const url::UrlPatternOptions options{.ignore_case = (data[0] & 1) != 0};
  const bool as_components = (data[0] & 2) != 0;
  const auto fields = split(tavro::fuzz::as_text(data + 1, size - 1), '\xFF');
  const std::string_view input = fields.size() > 1 ? fields[1] : std::string_view();
  std::optional<std::string_view> base;
  if (fields.size() > 2) base = fields[2];

  const auto pattern = as_components ? url::UrlPattern::create(init_from(fields[0]), options)
                                     : url::UrlPattern::create(fields[0], base, options);
  if (!pattern) {
    check(!pattern.error().empty(), "a failure names its reason");
    return 0;
  }

  const bool matched = pattern->test(input, base);
  const auto result = pattern->exec(input, base);
  check(matched == result.has_value(), "test() and exec() agree");
  if (result) check_result(*result);

  // The same input given as components.
  const url::UrlPatternInit input_init = init_from(input);
  const auto by_components = pattern->exec(input_init);
  check(pattern->test(input_init) == by_components.has_value(), "test() and exec() agree");
  if (by_components) check_result(*by_components);
  return 0;
}
