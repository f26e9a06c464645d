// The portable half of the crash reports: what the next start does with them.

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/reports/crash.hpp"

namespace tavro::crash {

namespace fs = std::filesystem;

std::optional<fs::path> take_last_crash(const fs::path& dir) {
  const fs::path marker = dir / kMarkerName;
  std::ifstream in(marker, std::ios::binary);
  if (!in) return std::nullopt;
  std::string name;
  std::getline(in, name);
  in.close();
  if (name.ends_with('\r')) name.pop_back();  // a marker written in text mode on Windows
  std::error_code ec;
  fs::remove(marker, ec);
  // Only a report's own name is taken: the marker cannot point elsewhere.
  if (!name.starts_with(kReportPrefix) || name.find_first_of("/\\") != std::string::npos) {
    return std::nullopt;
  }
  return dir / name;
}

void prune_reports(const fs::path& dir, std::size_t keep) {
  std::vector<fs::path> reports;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kReportPrefix)) reports.push_back(it->path());
  }
  if (reports.size() <= keep) return;
  // "crash-<seconds>-<pid>": fewer digits is older; among equal lengths, the text orders them.
  std::ranges::sort(reports, [](const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    const auto digits = [](const std::string& s) {
      return s.find_first_not_of("0123456789", kReportPrefix.size());
    };
    if (digits(x) != digits(y)) return digits(x) < digits(y);
    return x < y;
  });
  for (std::size_t i = 0; i + keep < reports.size(); ++i) fs::remove(reports[i], ec);
}

}  // namespace tavro::crash
