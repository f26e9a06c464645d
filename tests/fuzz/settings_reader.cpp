// The settings reader: any bytes in settings.json become a record or a refusal, never a crash, and
// what the shell does with a record it read holds together.

#include <algorithm>

#include "check.hpp"
#include "settings/display_settings.hpp"

namespace {

using tavro::DisplaySettings;
using tavro::fuzz::check;

bool is_allowed(const DisplaySettings& s) {
  const auto sizes = tavro::allowed_window_sizes();
  const bool size_ok = std::ranges::find(sizes, std::pair{s.width, s.height}) != sizes.end();
  return size_ok && (s.mode == "windowed" || s.mode == "borderless" || s.mode == "fullscreen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = tavro::parse_settings_text(tavro::fuzz::as_text(data, size));
  if (!parsed) {
    check(!parsed.error().empty(), "a refusal names its reason");
    return 0;
  }

  const DisplaySettings normal = tavro::normalize_display_settings(*parsed);
  check(is_allowed(normal), "a normalised record is allowed");
  check(normal == *parsed || normal == tavro::default_display_settings(),
        "normalisation keeps the record or gives the defaults as a whole");
  check(normal == *parsed || !is_allowed(*parsed), "an allowed record is kept");

  // Both written forms read back as the record, whatever its mode holds (the save writes
  // records as given).
  for (const DisplaySettings& record : {*parsed, normal}) {
    const auto written = tavro::parse_settings_text(tavro::settings_written_form(record));
    check(written && *written == record, "the file form reads back as the same record");
    const auto page = tavro::parse_settings_text(tavro::settings_page_form(record));
    check(page && *page == record, "the page form reads back as the same record");
  }
  return 0;
}
