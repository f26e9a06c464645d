// What answering one art request costs the thread that runs the asset handler: the whole file is
// read into memory (warm page cache, as for art the game has shown before). Before the GTK host
// moved the handler off the UI thread, this ran there, followed by a second copy of the body
// (BM_CopyBody) into the engine's buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset_scheme/asset_scheme.hpp"

namespace {

namespace fs = std::filesystem;

// A resource directory with bundled-public/cards/painted/<bytes>.png, made once per size.
fs::path resource_dir_with(std::size_t bytes) {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "tavro-asset-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  const fs::path file =
      root / "bundled-public" / "cards" / "painted" / (std::to_string(bytes) + ".png");
  if (!fs::exists(file)) {
    fs::create_directories(file.parent_path());
    std::vector<char> data(bytes);
    std::uint32_t x = 2463534242u;
    for (char& c : data) {  // incompressible, like noise-heavy art
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    std::ofstream(file, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  return root;
}

void BM_ServeFile(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::optional<fs::path> dir = resource_dir_with(bytes);
  const std::string url =
      "https://tavroasset.localhost/cards/painted/" + std::to_string(bytes) + ".png";
  for (auto _ : state) {
    auto response = tavro::handle_asset_request("GET", url, dir);
    if (response.status != 200 || response.body.size() != bytes) state.SkipWithError("not served");
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ServeFile)->Arg(64 << 10)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

void BM_CopyBody(benchmark::State& state) {
  const std::vector<std::uint8_t> body(static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(body);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_CopyBody)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
