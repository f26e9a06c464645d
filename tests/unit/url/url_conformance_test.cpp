// Runs the web-platform-tests URL data against the parser and prints "N passed, M failed" per file.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "url_json_text.hpp"

namespace {

using nlohmann::json;
using tavro::url::Url;

json load(const std::string& name) {
  const std::string path = std::string(TAVRO_CONFORMANCE_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return json::array();
  }
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(tavro::url::testing::replace_lone_surrogate_escapes(text.str()));
}

// Inputs whose expected results need Unicode 17 character data (CJK Unified Ideographs Extension
// J), newer than ICU 72 (Debian 12, Unicode 15.0): the code points are unassigned there, so "domain
// to ASCII" fails.
const std::vector<std::string> kKnownFailures = {
    "\U00032931"
    "20.\u97F3.\uA866"
    "1.",
    "\U00032B9A"
    "9\uA369\u17D3.ss",
    "\U00032B9A"
    "9\uA369\u17D3.SS",
};

struct Tally {
  explicit Tally(std::string name) : file(std::move(name)) {}
  std::string file;
  int passed = 0;
  std::vector<std::string> failures;

  void record(bool ok, const std::string& what) {
    if (ok)
      ++passed;
    else
      failures.push_back(what);
  }
  // Failures with a known cause outside this code: they count as failed but do not fail the test.
  std::vector<std::string> known;

  void record_known_or(bool ok, const std::string& input, const std::string& what) {
    if (!ok &&
        std::find(kKnownFailures.begin(), kKnownFailures.end(), input) != kKnownFailures.end())
      known.push_back(what);
    else
      record(ok, what);
  }
  void report() const {
    std::cout << file << ": " << passed << " passed, " << failures.size() + known.size()
              << " failed\n";
    for (const auto& f : known) std::cout << "  known failure " << f << "\n";
    for (const auto& f : failures) std::cout << "  FAILED " << f << "\n";
    std::cout.flush();
    EXPECT_TRUE(failures.empty()) << file << ": " << failures.size() << " unexpected failures";
  }
};

std::string show(const json& j) {
  return j.dump(-1, ' ', true, json::error_handler_t::replace);
}

// Compares one expected component; appends a note on mismatch.
void check(const json& entry, const char* key, const std::string& actual, std::string& notes) {
  if (!entry.contains(key)) return;
  const auto expected = entry[key].get<std::string>();
  if (expected != actual)
    notes += std::string(" ") + key + "=" + show(actual) + " (want " + show(expected) + ")";
}

TEST(UrlConformance, UrlTestData) {
  Tally tally("urltestdata.json");
  for (const auto& entry : load("urltestdata.json")) {
    if (!entry.is_object()) continue;
    const auto input = entry["input"].get<std::string>();
    std::optional<Url> base;
    bool base_failed = false;
    if (!entry["base"].is_null()) {
      auto parsed = tavro::url::parse(entry["base"].get<std::string>());
      if (parsed)
        base = std::move(*parsed);
      else
        base_failed = true;
    }
    const std::string label =
        show(input) + (entry["base"].is_null() ? "" : " against " + show(entry["base"]));
    const bool want_failure = entry.value("failure", false);
    if (base_failed) {
      tally.record(want_failure, label + ": the base does not parse");
      continue;
    }
    const auto url = tavro::url::parse(input, base ? &*base : nullptr);
    if (want_failure) {
      tally.record(!url,
                   label + ": parsed as " + (url ? show(url->href()) : "") + ", want failure");
      continue;
    }
    if (!url) {
      tally.record(false, label + ": failed (" + url.error() + ")");
      continue;
    }
    std::string notes;
    check(entry, "href", url->href(), notes);
    check(entry, "origin", url->origin(), notes);
    check(entry, "protocol", url->protocol(), notes);
    check(entry, "username", url->username, notes);
    check(entry, "password", url->password, notes);
    check(entry, "host", url->host_and_port(), notes);
    check(entry, "hostname", url->hostname(), notes);
    check(entry, "port", url->port_string(), notes);
    check(entry, "pathname", url->pathname(), notes);
    check(entry, "search", url->search(), notes);
    check(entry, "hash", url->hash(), notes);
    // Serializing and parsing again gives the same URL.
    if (notes.empty()) {
      const auto again = tavro::url::parse(url->href());
      if (!again || again->href() != url->href()) notes += " not idempotent";
    }
    tally.record(notes.empty(), label + ":" + notes);
  }
  tally.report();
}

// A host through the URL parser and through the host setter (a state-override parse).
// Returns a description of the mismatch, or "" when both agree with `expected`.
std::string check_host(const std::string& input, const json& expected) {
  std::string notes;
  const auto url = tavro::url::parse("https://" + input + "/x");
  if (expected.is_null()) {
    if (url) notes += " parsed with host " + show(url->hostname());
  } else if (!url) {
    notes += " failed (" + url.error() + ")";
  } else if (url->hostname() != expected.get<std::string>() || url->pathname() != "/x") {
    notes += " host " + show(url->hostname());
  }
  auto setter_target = tavro::url::parse("https://x/x");
  const auto before = setter_target->hostname();
  (void)tavro::url::parse_with_override(input, *setter_target, tavro::url::State::host);
  const std::string want = expected.is_null() ? before : expected.get<std::string>();
  if (setter_target->hostname() != want)
    notes += " host setter gave " + show(setter_target->hostname());
  return notes;
}

TEST(UrlConformance, ToAscii) {
  Tally tally("toascii.json");
  for (const auto& entry : load("toascii.json")) {
    if (!entry.is_object()) continue;
    const auto input = entry["input"].get<std::string>();
    const std::string notes = check_host(input, entry["output"]);
    tally.record(notes.empty(),
                 show(input) + ":" + notes + " (want " + show(entry["output"]) + ")");
  }
  tally.report();
}

TEST(UrlConformance, IdnaTestV2) {
  Tally tally("IdnaTestV2.json");
  int not_applicable = 0;
  for (const auto& entry : load("IdnaTestV2.json")) {
    if (!entry.is_object()) continue;
    const auto input = entry["input"].get<std::string>();
    // The host parser never hands "domain to ASCII" an empty string.
    if (input.empty()) {
      ++not_applicable;
      continue;
    }
    const auto& expected = entry["output"];
    std::string notes;
    const auto direct = tavro::url::domain_to_ascii(input, false);
    if (expected.is_null() && direct)
      notes += " domain to ASCII gave " + show(*direct);
    else if (!expected.is_null() && (!direct || *direct != expected.get<std::string>()))
      notes +=
          " domain to ASCII gave " + (direct ? show(*direct) : "failure (" + direct.error() + ")");
    // Through the URL parser too, unless the text would not stay inside the host.
    if (input.find_first_of("/?#\\@:%[]") == std::string::npos)
      notes += check_host(input, expected);
    tally.record_known_or(notes.empty(), input,
                          show(input) + ":" + notes + " (want " + show(expected) + ")");
  }
  std::cout << "IdnaTestV2.json: " << not_applicable << " entries with empty input do not apply\n";
  tally.report();
}

}  // namespace
