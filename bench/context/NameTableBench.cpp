// Name-table hot paths: lookup in a large table and name churn.
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kNames = 1000000;

// The settings are written before the context is allocated, and each benchmark creates its table
// after that, so both are made with these values in place.
struct BenchContext {
  BenchContext() {
    settings().OGL_maxDirectNamesDbaseSize = 1024;
    settings().OGL_nameSpaceLocksOpt = 1;
    ctx = allocateGlContext();
  }
  ~BenchContext() { freeGlContext(ctx); }
  GlContext* ctx;
};

void BM_FindObjectRandom(benchmark::State& state) {
  BenchContext bench;
  ObjectNameTable* table = createNameTable(NameSpace::Buffer, 1024);
  uint32_t first = reserveNames(table, kNames);
  for (uint32_t name = first; name < first + kNames; ++name)
    insertNewObject(table, bench.ctx, getBufferFactoryOps(), name);
  // The order of lookups is drawn before timing, so the loop pays for an array read and not for
  // the generator. The fixed seed repeats the same sequence in every run.
  std::vector<uint32_t> order(kNames);
  std::mt19937 random(7);
  // Names are drawn with replacement from first to first + 999999: some come up more than once and
  // others not at all, but each one drawn has an object.
  for (uint32_t& name : order)
    name = first + random() % kNames;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(findObject(table, order[i]));
    // The index wraps by comparison, from 999999 to 0, which spares the timed loop a division.
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
  destroyNameTable(bench.ctx, table);
}
BENCHMARK(BM_FindObjectRandom);

// glGen of one name at a time, a bind that creates each object, then
// glDelete of each name: the per-name cost of a full churn of 10^6 names.
void BM_GenBindDeleteChurn(benchmark::State& state) {
  BenchContext bench;
  ObjectNameTable* table = createNameTable(NameSpace::Buffer, 1024);
  std::vector<uint32_t> names(kNames);
  for (auto _ : state) {
    for (uint32_t& name : names) {
      name = reserveNames(table, 1);
      insertNewObject(table, bench.ctx, getBufferFactoryOps(), name);
    }
    // Deletion starts only when all the names have objects, so the table grows to its full million
    // in each iteration and is emptied before the next.
    for (uint32_t name : names)
      deleteObjectNames(table, bench.ctx, name, 1);
  }
  state.SetItemsProcessed(state.iterations() * kNames);
  destroyNameTable(bench.ctx, table);
}
BENCHMARK(BM_GenBindDeleteChurn)->Unit(benchmark::kMillisecond);

// The same without objects: names only.
void BM_GenDeleteNamesChurn(benchmark::State& state) {
  BenchContext bench;
  ObjectNameTable* table = createNameTable(NameSpace::Buffer, 1024);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kNames; ++i)
      benchmark::DoNotOptimize(reserveNames(table, 1));
    // This counts on the names just reserved being 1 to 1000000, both in the new table and again
    // after an iteration has deleted them all.
    for (uint32_t name = 1; name <= kNames; ++name)
      deleteObjectNames(table, bench.ctx, name, 1);
  }
  state.SetItemsProcessed(state.iterations() * kNames);
  destroyNameTable(bench.ctx, table);
}
BENCHMARK(BM_GenDeleteNamesChurn)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qa
