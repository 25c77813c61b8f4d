// The disk shader cache over files in a directory of the benchmark's own:
// a load hit of a 4 KiB value, a store of one (the index lock and flush
// included), and the first loads after a restart with and without the
// warm-up thread.
#include "core/context/Settings.h"
#include "core/glsl/DiskShaderCache.h"

#include <benchmark/benchmark.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint64_t kValueSize = 4096;

int removeEntry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

/// A cache in a fresh temporary directory, removed at the end.
class BenchCache {
public:
  BenchCache() {
    settings() = defaultSettings();
    settings().OGL_disableShaderCachePreload = 1;
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/qa-cache-bench-XXXXXX";
    if (mkdtemp(pattern.data()))
      root = pattern;
    directory = root + "/cache/";
    open();
  }
  ~BenchCache() {
    closeShaderCache(cache);
    if (!root.empty())
      nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  bool open() {
    closeShaderCache(cache);
    cache.~DiskShaderCache();
    new (&cache) DiskShaderCache;
    const bool opened = !root.empty() && openShaderCache(cache, directory.c_str(), "BENCH");
    cache.sizeLimit = UINT32_MAX;
    return opened;
  }

  static std::vector<uint8_t> keyOf(uint64_t n) {
    std::vector<uint8_t> key(9);
    for (int i = 0; i < 8; ++i)
      key[size_t(i)] = uint8_t(n >> (8 * i));
    key[8] = 0x5A;
    return key;
  }

  void store(uint64_t n, const std::vector<uint8_t>& value) {
    const std::vector<uint8_t> key = keyOf(n);
    storeShaderCacheValue(cache, key.data(), key.size(), value.data(), value.size());
  }

  std::string root;
  std::string directory;
  DiskShaderCache cache;
};

void BM_LoadHit4KiB(benchmark::State& state) {
  BenchCache bench;
  const std::vector<uint8_t> value(kValueSize, 0x3C);
  bench.store(1, value);
  const std::vector<uint8_t> key = BenchCache::keyOf(1);
  std::vector<uint8_t> buffer(kValueSize);
  for (auto _ : state) {
    const uint32_t length = loadShaderCacheValue(bench.cache, key.data(), key.size(), buffer.data(), buffer.size());
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_LoadHit4KiB);

// Every iteration stores a new key, so each one appends a record and a
// value; the file grows as it fills.
void BM_Store4KiB(benchmark::State& state) {
  BenchCache bench;
  const std::vector<uint8_t> value(kValueSize, 0x5D);
  uint64_t n = 0;
  for (auto _ : state)
    bench.store(n++, value);
  state.counters["data_MiB"] = double(bench.cache.dataEnd) / (1 << 20);
}
BENCHMARK(BM_Store4KiB)->Iterations(8000);

// Opens a cache of 64 MiB of values and loads each once: the first loads
// after a restart, with the warm-up thread (1) or without (0). The page
// cache holds the file either way; the warm-up takes the mapping's faults.
void BM_FirstLoadsAfterRestart(benchmark::State& state) {
  constexpr uint64_t kValues = 64 * 256;
  BenchCache bench;
  const std::vector<uint8_t> value(kValueSize, 0x21);
  for (uint64_t n = 0; n < kValues; ++n)
    bench.store(n, value);
  std::vector<uint8_t> buffer(kValueSize);
  for (auto _ : state) {
    state.PauseTiming();
    settings().OGL_disableShaderCachePreload = state.range(0) ? 0 : 1;
    bench.open();
    state.ResumeTiming();
    for (uint64_t n = 0; n < kValues; ++n) {
      const std::vector<uint8_t> key = BenchCache::keyOf(n);
      benchmark::DoNotOptimize(loadShaderCacheValue(bench.cache, key.data(), key.size(), buffer.data(), buffer.size()));
    }
  }
  state.counters["per_load_ns"] = benchmark::Counter(
      double(kValues) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstLoadsAfterRestart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace qa
