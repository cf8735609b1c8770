// Serving the largest embedded asset from the compressed table, beside serving the same bytes
// uncompressed from memory (the cost of storing assets compressed).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "murtavine/shell/assets.hpp"

#ifndef MURTAVINE_BENCH_APP_ASSETS
namespace murtavine::shell::testing {
const AssetTable& fixture_assets();
}
#else
namespace murtavine::app::startup {
const murtavine::shell::AssetTable& embedded_assets();
}
#endif

namespace {
using murtavine::shell::AssetEntry;
using murtavine::shell::AssetTable;

// Both benchmarks read this table, so the build flag switches them together between the program's
// own assets and the fixture.
const AssetTable& table() {
#ifdef MURTAVINE_BENCH_APP_ASSETS
  return murtavine::app::startup::embedded_assets();
#else
  return murtavine::shell::testing::fixture_assets();
#endif
}

const AssetEntry& largest() {
  const auto entries = table().entries();
  // The table must not be empty, as the end iterator would be dereferenced. Size here means the
  // uncompressed size.
  return *std::max_element(entries.begin(), entries.end(),
                           [](const AssetEntry& a, const AssetEntry& b) { return a.original_size < b.original_size; });
}

void BM_ServeCompressed(benchmark::State& state) {
  const auto& e = largest();
  for (auto _ : state) {
    auto served = murtavine::shell::serve_asset(table(), e.key);
    // Keeps the compiler from dropping the work as unused.
    benchmark::DoNotOptimize(served.value().body.data());
  }
  // Counts uncompressed bytes, as the other benchmark does, so that the two rates can be compared
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.original_size));
  state.SetLabel(std::string(e.key));
}

void BM_ServeUncompressed(benchmark::State& state) {
  const auto& e = largest();
  // Decompressed once, before the timed loop, so that only the copy and the content type are
  // measured below.
  const std::string plain = murtavine::shell::brotli_decompress({e.data, e.size}, e.original_size).value();
  for (auto _ : state) {
    std::string body(plain);  // the copy an uncompressed table would hand out
    // Working out the type is timed here too, so that this side does more than copy memory.
    auto type = murtavine::shell::asset_content_type(e.key, body);
    benchmark::DoNotOptimize(body.data());
    benchmark::DoNotOptimize(type.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.original_size));
}
BENCHMARK(BM_ServeCompressed);
BENCHMARK(BM_ServeUncompressed);
}  // namespace

BENCHMARK_MAIN();
