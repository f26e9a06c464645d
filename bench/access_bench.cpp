// The access table and its three compiled patterns are built before the window exists: this
// shows what that costs, and what one decision costs afterwards.
#include <benchmark/benchmark.h>

#include "commands/access.hpp"

namespace {

void BM_BuildAccessTable(benchmark::State& state) {
  for (auto _ : state) {
    auto table = tavro::AccessTable::build("tavro.fennickworks.com");
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_BuildAccessTable)->Unit(benchmark::kMicrosecond);

void BM_CheckRemoteCall(benchmark::State& state) {
  auto table = *tavro::AccessTable::build("tavro.fennickworks.com");
  const tavro::host::PageOrigin origin{tavro::host::PageOrigin::Kind::remote,
                                       "http://127.0.0.1:3001/"};
  for (auto _ : state) {
    auto decision = table.check("save_settings", origin, "main", "main");
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_CheckRemoteCall)->Unit(benchmark::kMicrosecond);

void BM_RefuseUnknownName(benchmark::State& state) {
  auto table = *tavro::AccessTable::build("tavro.fennickworks.com");
  const tavro::host::PageOrigin origin{tavro::host::PageOrigin::Kind::remote,
                                       "https://example.com/"};
  for (auto _ : state) {
    auto decision = table.check("delete_everything", origin, "main", "main");
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_RefuseUnknownName)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
