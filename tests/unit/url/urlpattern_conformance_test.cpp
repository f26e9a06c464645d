// Runs the web-platform-tests URLPattern data (urlpatterntestdata.json) against UrlPattern, with
// the same rules as the data's JavaScript harness: construction (or its failure), the normalised
// component patterns, test() and exec() with their group values.
//
// Usage: urlpattern_conformance <path to urlpatterntestdata.json> [--verbose]
// Prints every failure and every skipped case with its reason, then
// "N passed, M failed, K skipped". Exit status 1 when a case failed.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.hpp"
#include "url/urlpattern.hpp"

namespace {

using nlohmann::json;
using tavro::url::UrlPattern;
using tavro::url::UrlPatternComponentResult;
using tavro::url::UrlPatternInit;
using tavro::url::UrlPatternInput;
using tavro::url::UrlPatternOptions;
using tavro::url::UrlPatternResult;

const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// JSON strings in the data may hold lone UTF-16 surrogates (\ud83d). URLPattern takes USVStrings,
// which turn a lone surrogate into U+FFFD; do the same before parsing, as UTF-8 cannot hold one.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](std::size_t at) -> long {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const char c = text[i];
      int d = -1;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  // Escapes are examined only inside a JSON string literal. An escaped quote never ends the
  // literal, because the backslash branch below consumes the backslash and the next byte together.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    const long v = hex4(i);
    if (v < 0) {  // another escape: copy it whole
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (v >= 0xD800 && v <= 0xDBFF) {
      const long low = hex4(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
      out += "\\ufffd";
      i += 6;
      continue;
    }
    // A low surrogate that reaches here had no high surrogate before it, since valid pairs were
    // consumed together above, so it is lone.
    if (v >= 0xDC00 && v <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
      continue;
    }
    out.append(text, i, 6);
    i += 6;
  }
  return out;
}

// Copies each key present in the JSON object into the matching optional field; absent keys stay
// nullopt. A non-string value throws a json exception, which main reports as a malformed case.
UrlPatternInit to_init(const json& j) {
  UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& field) {
    if (j.contains(key)) field = j.at(key).get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// Any name not listed falls through to hash, so callers pass only names from kComponents.
const std::string& pattern_component(const UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& r,
                                                  const std::string& name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// Returns the pattern a component inherits from the base URL, in the form the pattern stores it.
// The protocol loses its trailing ':' ("https:" becomes "https"), and search and hash lose their
// leading '?' or '#', with an empty value staying "".
std::string base_url_component(const tavro::url::Url& url, const std::string& name) {
  if (name == "protocol") {
    std::string s = url.protocol();
    return s.substr(0, s.size() - 1);
  }
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port_string();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search().empty() ? "" : url.search().substr(1);
  if (name == "hash") return url.hash().empty() ? "" : url.hash().substr(1);
  return "";
}

// True only when entry[list] exists and holds an element equal to component.
bool contains(const json& entry, const char* list, const std::string& component) {
  if (!entry.contains(list)) return false;
  for (const auto& c : entry.at(list)) {
    if (c == component) return true;
  }
  return false;
}

// Defaults to pass with no detail, so `return {}` in run_case means the case passed.
struct Outcome {
  enum Kind { pass, fail, skip } kind = pass;
  std::string detail;
};

Outcome fail(std::string why) {
  return {Outcome::fail, std::move(why)};
}
Outcome skip(std::string why) {
  return {Outcome::skip, std::move(why)};
}

// How the JavaScript harness calls new URLPattern(...entry.pattern).
struct PatternArgs {
  // Holds either a pattern string or an init object; base is set only when a string follows the
  // input.
  UrlPatternInput input;
  std::optional<std::string> base;
  UrlPatternOptions options;
};

std::optional<PatternArgs> pattern_args(const json& args, std::string& unsupported_shape) {
  PatternArgs out{UrlPatternInit{}, std::nullopt, {}};
  if (args.empty()) return out;
  if (args[0].is_string())
    out.input = args[0].get<std::string>();
  else
    out.input = to_init(args[0]);
  std::size_t i = 1;
  if (i < args.size() && args[i].is_string()) out.base = args[i++].get<std::string>();
  if (i < args.size() && args[i].is_object()) {
    out.options.ignore_case = args[i].value("ignoreCase", false);
    ++i;
  }
  if (i < args.size()) {
    unsupported_shape =
        "argument list only expressible in JavaScript (options before the base URL: a binding "
        "error there)";
    return std::nullopt;
  }
  return out;
}

// Unmatched groups (nullopt) print as JSON null.
std::string dump_groups(const UrlPatternComponentResult& c) {
  json g = json::object();
  for (const auto& [k, v] : c.groups) g[k] = v ? json(*v) : json(nullptr);
  return "{input: " + json(c.input).dump() + ", groups: " + g.dump() + "}";
}

// Checks, in order: construction against an expected error, each normalised component, then, when
// the case has inputs, match(), test() and the exec() inputs and groups. The first mismatch
// returns a failure.
Outcome run_case(const json& entry) {
  std::string shape;
  auto args = pattern_args(entry.at("pattern"), shape);
  if (!args) return skip(shape);
  auto pattern = UrlPattern::create_from(args->input, args->base, args->options);

  // A missing expected_obj becomes an empty object, so every component falls through to the
  // derivation below.
  const json expected_obj = entry.value("expected_obj", json::object());
  if (expected_obj.is_string() && expected_obj == "error") {
    if (pattern) return fail("construction succeeded, expected an error");
    return {};
  }
  if (!pattern) {
    // Patterns rejected only because their regexp uses a feature the translator does not support
    // are skipped rather than failed.
    if (tavro::url::is_unsupported_regexp_error(pattern.error())) {
      return skip(pattern.error());
    }
    return fail("construction failed: " + pattern.error());
  }

  // The normalised component patterns.
  const json& pargs = entry.at("pattern");
  // The base URL comes from the init's baseURL or from a second string argument. An unparsable
  // base leaves it empty, so components then default to "*".
  std::optional<tavro::url::Url> base;
  if (!pargs.empty() && pargs[0].is_object() && pargs[0].contains("baseURL")) {
    auto u = tavro::url::parse(pargs[0].at("baseURL").get<std::string>());
    if (u) base = *u;
  } else if (pargs.size() > 1 && pargs[1].is_string()) {
    auto u = tavro::url::parse(pargs[1].get<std::string>());
    if (u) base = *u;
  }
  // For each component, these are the components that precede it. If the init sets any of them,
  // the component is not inherited from the base and defaults to "*". For example, with init
  // {pathname:"/a", baseURL}, search's list includes pathname, so search expects "*"; hostname's
  // list does not, so hostname expects the base's hostname.
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  // The expected value is chosen by precedence: an explicit expected_obj entry, then membership in
  // exactly_empty_components, then a non-empty value given in the init, then "*" or the base
  // value.
  for (const std::string component : kComponents) {
    std::string expected;
    if (expected_obj.contains(component)) {
      expected = expected_obj.at(component).get<std::string>();
    } else if (contains(entry, "exactly_empty_components", component)) {
      expected = "";
    } else if (!pargs.empty() && pargs[0].is_object() && pargs[0].contains(component) &&
               !pargs[0].at(component).get<std::string>().empty()) {
      expected = pargs[0].at(component).get<std::string>();
    } else {
      bool earlier = false;
      if (!pargs.empty() && pargs[0].is_object()) {
        for (const auto& e : kEarlier.at(component)) earlier = earlier || pargs[0].contains(e);
      }
      if (earlier)
        expected = "*";
      else if (base && component != "username" && component != "password")
        expected = base_url_component(*base, component);
      else
        expected = "*";
    }
    const std::string& actual = pattern_component(*pattern, component);
    if (actual != expected) {
      return fail("pattern " + component + " is " + json(actual).dump() + ", expected " +
                  json(expected).dump());
    }
  }

  if (!entry.contains("inputs")) return {};

  // The arguments of test()/exec(); no arguments means an empty init.
  const json& inputs = entry.at("inputs");
  // With no inputs, matching uses an empty init, as test() does with no arguments.
  UrlPatternInput input = UrlPatternInit{};
  std::optional<std::string> input_base;
  if (!inputs.empty()) {
    if (inputs[0].is_string())
      input = inputs[0].get<std::string>();
    else
      input = to_init(inputs[0]);
    // A second input must be a string; anything else throws and is reported as a malformed case.
    if (inputs.size() > 1) input_base = inputs[1].get<std::string>();
  }
  // An error here means the match itself failed. A value holds an optional result that is empty
  // when nothing matched.
  auto matched = pattern->match(input, input_base);

  // A missing expected_match becomes null, which means no match is expected.
  const json expected_match = entry.value("expected_match", json(nullptr));
  if (expected_match.is_string() && expected_match == "error") {
    if (matched) return fail("match succeeded, expected an error");
    return {};
  }
  if (!matched) return fail("match failed: " + matched.error());
  const bool expect_match = expected_match.is_object();
  if (matched->has_value() != expect_match) {
    return fail(std::string("test() is ") + (matched->has_value() ? "true" : "false"));
  }
  // test() goes through the same match; check the public entry point agrees.
  const bool tested = std::holds_alternative<std::string>(input)
                          ? pattern->test(std::get<std::string>(input), input_base)
                          : pattern->test(std::get<UrlPatternInit>(input));
  if (tested != expect_match) return fail("test() disagrees with exec()");
  if (!expect_match) return {};

  const UrlPatternResult& result = **matched;
  // The expected inputs are expected_match.inputs if given; otherwise the inputs passed, or [{}]
  // when none were passed, matching the empty init used above.
  const json expected_inputs = expected_match.contains("inputs")
                                   ? expected_match.at("inputs")
                                   : (inputs.empty() ? json::array({json::object()}) : inputs);
  if (result.inputs.size() != expected_inputs.size()) return fail("exec() inputs length differs");
  for (std::size_t i = 0; i < result.inputs.size(); ++i) {
    const auto& got = result.inputs[i];
    const json& want = expected_inputs[i];
    if (want.is_string()) {
      if (!std::holds_alternative<std::string>(got) ||
          std::get<std::string>(got) != want.get<std::string>()) {
        return fail("exec() inputs[" + std::to_string(i) + "] differs");
      }
    } else if (!std::holds_alternative<UrlPatternInit>(got) ||
               !(std::get<UrlPatternInit>(got) == to_init(want))) {
      return fail("exec() inputs[" + std::to_string(i) + "] differs");
    }
  }

  // A component omitted from expected_match is expected to have matched a default "*", giving
  // input "" and group "0" equal to "". A component in exactly_empty_components expects an empty
  // input and no groups.
  for (const std::string component : kComponents) {
    std::string want_input;
    std::map<std::string, std::optional<std::string>> want_groups;
    if (expected_match.contains(component)) {
      const json& e = expected_match.at(component);
      want_input = e.at("input").get<std::string>();
      for (const auto& [k, v] : e.at("groups").items()) {
        want_groups[k] =
            v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
      }
    } else if (!contains(entry, "exactly_empty_components", component)) {
      want_groups["0"] = "";
    }
    const UrlPatternComponentResult& got = result_component(result, component);
    // The groups are copied into a std::map, so equality is by key and value and does not depend
    // on the order of the result's container.
    std::map<std::string, std::optional<std::string>> got_groups(got.groups.begin(),
                                                                 got.groups.end());
    if (got.input != want_input || got_groups != want_groups) {
      return fail("exec() " + component + " is " + dump_groups(got));
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: urlpattern_conformance <urlpatterntestdata.json> [--verbose]\n";
    return 2;
  }
  // --verbose is recognised only as the second argument; it adds PASS lines.
  const bool verbose = argc > 2 && std::string(argv[2]) == "--verbose";
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream buffer;
  buffer << file.rdbuf();
  json data;
  try {
    data = json::parse(replace_lone_surrogates(buffer.str()));
  } catch (const json::exception& e) {
    std::cerr << "cannot parse " << argv[1] << ": " << e.what() << "\n";
    return 2;
  }

  int passed = 0;
  int failed = 0;
  int skipped = 0;
  std::map<std::string, int> skip_reasons;
  std::size_t index = 0;
  // The index counts every entry, including the comment strings, so labels give the 1-based
  // position in the data array.
  for (const json& entry : data) {
    ++index;
    if (!entry.is_object()) continue;  // comments
    Outcome outcome;
    try {
      outcome = run_case(entry);
    } catch (const json::exception& e) {
      outcome = fail(std::string("malformed case: ") + e.what());
    }
    const std::string label =
        "#" + std::to_string(index) + " pattern " + entry.at("pattern").dump() +
        (entry.contains("inputs") ? " inputs " + entry.at("inputs").dump() : std::string());
    switch (outcome.kind) {
      case Outcome::pass:
        ++passed;
        if (verbose) std::cout << "PASS " << label << "\n";
        break;
      case Outcome::fail:
        ++failed;
        std::cout << "FAIL " << label << ": " << outcome.detail << "\n";
        break;
      case Outcome::skip:
        ++skipped;
        ++skip_reasons[outcome.detail];
        std::cout << "SKIP " << label << ": " << outcome.detail << "\n";
        break;
    }
  }
  if (!skip_reasons.empty()) {
    std::cout << "skipped, by reason:\n";
    for (const auto& [reason, count] : skip_reasons)
      std::cout << "  " << count << " × " << reason << "\n";
  }
  std::cout << "urlpatterntestdata.json: " << passed << " passed, " << failed << " failed, "
            << skipped << " skipped\n";
  // The exit status is 1 only when a case failed; skips do not affect it, and usage or file errors
  // return 2 above.
  return failed == 0 ? 0 : 1;
}
